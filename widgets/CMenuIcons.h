#pragma once
// Icons for menu commands, drawn in code (16 x 16). The menus show them beside the
// command text with the accelerator on the right.

#include <QIcon>

class CMenuIcons {
public:
    enum class Glyph { None, Refresh, Tray, Remove, Add, Properties, About, Computer, Nic, Vlan, Team };
    static QIcon icon(Glyph glyph);
    // Tree images by index: 0 computer, 1 adapter, 2 adapter (alternate), 3 VLAN, 4 team.
    static QIcon treeImage(int index);
};
