#pragma once

// How one section of the app store lays out its cards for the width given to the page body: columns of cards
// 18 points apart that are 88 to 124 points wide and half as tall again.
namespace dorvane {

struct AppStoreGrid {
  static constexpr double kSpacing = 18;

  int columns = 1;
  double cardWidth = 0;
  double cardHeight = 0;

  static AppStoreGrid forWidth(double width);
};

}  // namespace dorvane
