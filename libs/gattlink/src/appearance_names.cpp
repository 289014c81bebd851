// The Appearance categories of the Bluetooth assigned numbers, by category number (value >> 6).
#include <algorithm>
#include <array>
#include <utility>

#include "gattlink/names.hpp"

namespace gattlink {
namespace {

// Must stay in ascending order for the binary search below. The numbers have gaps (0x02B is
// followed by 0x031, 0x035 by 0x051), so a category cannot serve as an index. A new row needs the
// size of 50 raised as well.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 50> kCategories{{
    {0x000, "Unknown"},
    {0x001, "Phone"},
    {0x002, "Computer"},
    {0x003, "Watch"},
    {0x004, "Clock"},
    {0x005, "Display"},
    {0x006, "Remote Control"},
    {0x007, "Eye-glasses"},
    {0x008, "Tag"},
    {0x009, "Keyring"},
    {0x00A, "Media Player"},
    {0x00B, "Barcode Scanner"},
    {0x00C, "Thermometer"},
    {0x00D, "Heart Rate Sensor"},
    {0x00E, "Blood Pressure"},
    {0x00F, "Human Interface Device"},
    {0x010, "Glucose Meter"},
    {0x011, "Running Walking Sensor"},
    {0x012, "Cycling"},
    {0x013, "Control Device"},
    {0x014, "Network Device"},
    {0x015, "Sensor"},
    {0x016, "Light Fixtures"},
    {0x017, "Fan"},
    {0x018, "HVAC"},
    {0x019, "Air Conditioning"},
    {0x01A, "Humidifier"},
    {0x01B, "Heating"},
    {0x01C, "Access Control"},
    {0x01D, "Motorized Device"},
    {0x01E, "Power Device"},
    {0x01F, "Light Source"},
    {0x020, "Window Covering"},
    {0x021, "Audio Sink"},
    {0x022, "Audio Source"},
    {0x023, "Motorized Vehicle"},
    {0x024, "Domestic Appliance"},
    {0x025, "Wearable Audio Device"},
    {0x026, "Aircraft"},
    {0x027, "AV Equipment"},
    {0x028, "Display Equipment"},
    {0x029, "Hearing aid"},
    {0x02A, "Gaming"},
    {0x02B, "Signage"},
    {0x031, "Pulse Oximeter"},
    {0x032, "Weight Scale"},
    {0x033, "Personal Mobility Device"},
    {0x034, "Continuous Glucose Monitor"},
    {0x035, "Insulin Pump"},
    {0x051, "Outdoor Sports Activity"},
}};

// Stops the build when a row is out of place. Equal neighbours would pass, and the lookup would
// then return the first of them.
static_assert(std::ranges::is_sorted(kCategories, {}, &std::pair<std::uint16_t, std::string_view>::first));

}  // namespace

std::optional<std::string_view> appearance_name(std::uint16_t appearance) {
    // Drops the low six bits, so every value within a category shares its name: 0x0341 >> 6 is
    // 0x00D, "Heart Rate Sensor".
    const std::uint16_t category = appearance >> 6;
    const auto found = std::ranges::lower_bound(kCategories, category, {},
                                                &std::pair<std::uint16_t, std::string_view>::first);
    // lower_bound gives the first entry not below the category: 0x02C lands on 0x031, so equality
    // must be checked. Anything above 0x051 gives end(), which has to be ruled out before it is
    // dereferenced.
    if (found == kCategories.end() || found->first != category) return std::nullopt;
    return found->second;
}

}  // namespace gattlink
