#pragma once

// String numbers of the names a screen reader gives to controls that show no caption of
// their own (strings_accessibility.inc).
namespace qora::a11y {
constexpr unsigned AdapterTree = 23900;
constexpr unsigned AdapterList = 23901;
constexpr unsigned AdapterInformation = 23902;
constexpr unsigned TrafficChart = 23903;
constexpr unsigned Progress = 23904;
constexpr unsigned ElapsedTime = 23905;
constexpr unsigned Parameters = 23906;
constexpr unsigned ParameterValue = 23907;
constexpr unsigned ParameterHelp = 23908;
constexpr unsigned Explanation = 23909;
constexpr unsigned ComputerInformation = 23910;
constexpr unsigned Components = 23911;
constexpr unsigned ComponentProperties = 23912;
}  // namespace qora::a11y
