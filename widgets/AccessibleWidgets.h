#pragma once
// What a screen reader reads from the widgets that draw themselves: the strip chart (its
// newest sample per series, in the chart's unit) and two-state lamps (any widget with a
// boolean "lit" property: lit or dark, and its tooltip). Installed once, by the first such
// widget made.

class QWidget;

void installAccessibleWidgets();
