#pragma once
// The right pane's placeholder until the tree has a selection.

#include <QWidget>

class CTempView : public QWidget {
    Q_OBJECT
public:
    explicit CTempView(QWidget* parent = nullptr);
};
