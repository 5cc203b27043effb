#pragma once

// The colours with a meaning in tool views, shared by the C++ that styles header texts and the QML panels.
namespace dorvane::toolcolors {

inline constexpr char kLinkBlue[] = "#0969DA";
inline constexpr char kAddedGreen[] = "#2E7D32";
inline constexpr char kErrorRed[] = "#D92D20";
inline constexpr char kSecondaryGrey[] = "#667085";

}  // namespace dorvane::toolcolors
