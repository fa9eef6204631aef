#pragma once
// The scale bar of the map view: up to three alternately coloured segments of
// a tidy length (5, 10 or 25 times a power of ten metres, at least 40 points
// long, all of them within 150 points) under a legend row of numbers and a
// unit ("0 250 500 米"; "千米" from 1001 m on).
//
// QVScaleView is the bar (made at (0, 0, 190, 18): the legend above, the
// 6-point outline with its segments below); QVScaleUnitsView, its first
// subview, draws the legend in the bold system font of 10 points, outlined in
// black under light text. The regular style is for the standard map, the
// light style for satellite and night maps.
//
// The input is the number of screen points per metre; only finite positive
// values are taken (others leave the bar as it is), and the segment search
// is bounded.
//
// Main thread only.
//
// Ownership: owned by the map view; its subviews are its own, handed out shared for reading.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/ui/view.hpp"

class QVScaleUnitsView : public platform::ui::view {
 public:
  explicit QVScaleUnitsView(const platform::ui::rect& frame);

  bool useLightText() const { return m_useLightText; }
  void setUseLightText(bool light);
  const std::string& baseLegendString() const { return m_baseLegendString; }
  void setBaseLegendString(const std::string& s) { m_baseLegendString = s; }
  const std::string& unitsString() const { return m_unitsString; }
  void setUnitsString(const std::string& s) { m_unitsString = s; }
  double segmentLengthInPixels() const { return m_segmentLengthInPixels; }  // points
  void setSegmentLengthInPixels(double length);
  std::int64_t segmentNumber() const { return m_segmentNumber; }
  void setSegmentNumber(std::int64_t n);
  // "0" and the value of each segment's end.
  const std::vector<std::string>& strings() const { return m_strings; }

  // The value printed with "%f" and cut to its leading match of
  // ^\d+\.0*[1-9]+|^\d+ (2.000000 -> "2", 2.500000 -> "2.5", 1.205000 -> "1.2").
  static std::string getFormattedString(double value);

  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;

  platform::graphics::color lightColor, normalColor, strokeColor;
  double fontSize = 10;
  bool withUnits = true;

 private:
  void calculateLegend();

  std::vector<std::string> m_strings;
  bool m_useLightText = false;
  std::string m_baseLegendString = "0.0";
  std::string m_unitsString = "米";
  double m_segmentLengthInPixels = 0;
  std::int64_t m_segmentNumber = 0;
};

class QVScaleView : public platform::ui::view {
 public:
  static constexpr double kWidth = 190, kHeight = 18, kBarHeight = 6;
  static std::shared_ptr<QVScaleView> make();
  explicit QVScaleView(const platform::ui::rect& frame);

  // The top-left corner at `origin`.
  void updateOrigin(platform::ui::point origin);
  // Points per metre at the current zoom; lays the bar out at once.
  void setDistanceInMeters(double pointsPerMeter);
  double distanceInMeters() const { return m_distanceInMeters; }
  bool useRegularStyle() const { return m_useRegularStyle; }
  void setUseRegularStyle(bool regular);

  int segmentNumber() const { return m_segmentNumber; }
  int oldNumberOfSegments() const { return m_oldNumberOfSegments; }
  double resultSegmentLength() const { return m_resultSegmentLength; }
  double resultSegmentLengthInMeters() const { return m_resultSegmentLengthInMeters; }
  const std::shared_ptr<platform::ui::view>& outlineView() const { return m_outlineView; }
  const std::shared_ptr<QVScaleUnitsView>& unitsView() const { return m_unitsView; }
  const std::vector<std::shared_ptr<platform::ui::view>>& segmentViews() const { return m_segments; }
  // The legend as one line: "0 | 250 | 500 米".
  std::string legendText() const;
  // How many times the bar was laid out.
  int updates() const { return m_updates; }

  platform::graphics::color lightSegmentColorRegular, darkSegmentColorRegular, borderColorRegular;
  platform::graphics::color lightSegmentColorSatellite, darkSegmentColorSatellite, borderColorSatellite;
  std::string metersAbbreviation = "米";
  std::string kilometersAbbreviation = "千米";

 private:
  void calculateSegmentLength();
  void calculateSegmentsCount();
  void updateOutlineView();
  void updateUnitsView();
  void updateDisplayStyle();

  std::array<double, 3> m_magicNumbers{5, 10, 25};
  int m_oldNumberOfSegments = 0;
  int m_segmentNumber = 0;
  double m_resultSegmentLength = 0;
  double m_resultSegmentLengthInMeters = 0;
  std::shared_ptr<platform::ui::view> m_outlineView;
  std::shared_ptr<QVScaleUnitsView> m_unitsView;
  std::vector<std::shared_ptr<platform::ui::view>> m_segments;
  bool m_useRegularStyle = true;
  double m_distanceInMeters = 0;
  int m_updates = 0;
};
