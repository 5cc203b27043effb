#pragma once

// The right sidebar's width while its handle is dragged.
namespace dorvane {

inline constexpr double kRightSidebarMinWidth = 300;
inline constexpr double kRightSidebarMaxWidth = 900;

// The width after the handle moved `dx` pixels (to the left is negative and widens the sidebar), kept within
// 300 and 900.
double resizedSidebarWidth(double width, double dx);

}  // namespace dorvane
