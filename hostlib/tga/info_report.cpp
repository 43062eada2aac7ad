/*
 * Describes a TGA file twice from the same facts: infoText as lines for a terminal, infoJson as
 * one JSON object. Neither reads the file; the caller hands over a filled TgaFacts. Size, colour
 * type and palette come from the facts, while image type, colour map and origin are the header's
 * own fields, so the two can disagree, and misreadingOf then supplies the explanation. The text
 * drops lines that have nothing to say, whereas the JSON keeps the key with null or an empty
 * string.
 */
#include "zunhost/info_report.h"

#include <cstdio>

#include "zunhost/json_records.h"
#include "zunhost/module_reading.h"
#include "zunhost/utf8_text.h"

namespace zunhost {

namespace {

// The RLE types are the plain ones plus 8: 2 is true-colour, 10 is RLE true-colour.
const char* imageTypeName(uint8_t type) {
    switch (type) {
        case 1: return "colour-mapped";
        case 2: return "true-colour";
        case 3: return "grey";
        case 9: return "RLE colour-mapped";
        case 10: return "RLE true-colour";
        case 11: return "RLE grey";
        default: return "unknown";
    }
}

std::string orientationText(const TgaFacts& f) {
    return std::string(orientationName(f.orientation)) + (f.layout.rightToLeft() ? ", right-to-left" : "");
}

std::string versionText(const TgaExtension& e) {
    char text[32];
    // The version is held times 100: 417 with letter b gives "4.17b", and 405 gives "4.05". A
    // blank or zero letter is printed as a NUL, which ends the text when the buffer becomes a
    // string, so no trailing space is left.
    std::snprintf(text, sizeof text, "%u.%02u%c", e.softwareVersion / 100u, e.softwareVersion % 100u,
                  e.softwareLetter == ' ' || e.softwareLetter == 0 ? '\0' : e.softwareLetter);
    return text;
}

std::string dateText(const TgaExtension& e) {
    // A date of all zeros means not set and gives "", which drops the line in infoText and leaves
    // an empty string in infoJson. One field other than zero is enough to print them all, and no
    // range is checked.
    if (e.year == 0 && e.month == 0 && e.day == 0 && e.hour == 0 && e.minute == 0 && e.second == 0) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    return text;
}

}  // namespace

std::string infoText(const std::string& file, const TgaFacts& f) {
    const TgaLayout& l = f.layout;
    const zuntga::TgaHeader& h = l.header;
    // Follows the delivered colour type, not the header: a true-colour file that carries a colour
    // map says "no palette" here, while the next line still describes the map.
    std::string palette =
        f.colorType == ColorTypePalette ? std::to_string(f.paletteEntries) + " palette entries" : "no palette";
    std::string text = terminalSafeText(file) + ": " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                       ", " + colorTypeName(f.colorType) + ", " + std::to_string(f.bitsPerPixel) + " bits per pixel (" +
                       std::to_string(f.storedBits) + " stored), " + (f.alpha ? "alpha" : "no alpha") + ", " +
                       orientationText(f) + ", " + palette + ", " + (f.rle ? "RLE" : "uncompressed") + "\n";
    // "no colour map" needs both the type and the length to be 0. A type other than 1 is shown, so
    // type 0 with a length of 256 reads "colour map (type 0): ... 256 entries".
    text +=
        "  image type " + std::to_string(h.imageType) + " (" + imageTypeName(h.imageType) + "), origin " +
        std::to_string(h.xOrigin) + ", " + std::to_string(h.yOrigin) + ", attribute bits " +
        std::to_string(l.attributeBits()) + ", " +
        (h.colorMapType == 0 && h.colorMapLength == 0
             ? std::string("no colour map")
             : "colour map" + (h.colorMapType == 1 ? std::string() : " (type " + std::to_string(h.colorMapType) + ")") +
                   ": first entry " + std::to_string(h.colorMapFirst) + ", " + std::to_string(h.colorMapLength) +
                   " entries of " + std::to_string(h.colorMapEntryBits) + " bits") +
        "\n";
    const std::string misreading = misreadingOf(l);
    if (!misreading.empty()) text += "  read by the module as something else: " + misreading + "\n";
    if (!l.imageId.empty()) {
        bool isText = false;
        // The flag tells which form came back: text is put in quotes, anything else is marked as
        // hex.
        const std::string id = imageIdText(l.imageId, &isText);
        text += "  image ID: " + (isText ? "\"" + id + "\"" : "hex " + id) + "\n";
    }
    if (l.hasFooter) {
        // Here the extension area goes by hasExtension, not by its offset, while a developer
        // offset of 0 stands for none.
        text += "  TGA 2.0 footer: extension area " +
                (l.hasExtension ? "at " + std::to_string(l.extensionOffset) : std::string("none")) +
                ", developer area " +
                (l.developerOffset != 0 ? "at " + std::to_string(l.developerOffset) : std::string("none")) + "\n";
    }
    if (l.hasExtension) {
        const TgaExtension& e = l.extension;
        // Skips an empty value, so unset fields leave no line. The value is escaped here, so
        // callers pass it raw.
        auto add = [&text](const char* name, const std::string& value) {
            if (!value.empty()) text += std::string("  ") + name + ": " + terminalSafeText(value) + "\n";
        };
        add("author", e.author);
        std::string comments = e.comments;
        // Must come before add, which would turn each newline into \x0a. The step of 3 passes over
        // the " / " just put in: "a\nb" becomes "a / b".
        for (size_t at = 0; (at = comments.find('\n', at)) != std::string::npos; at += 3)
            comments.replace(at, 1, " / ");
        add("comments", comments);
        add("date", dateText(e));
        add("job", e.jobName);
        // The job time is shown only when some part is not 0; 1, 2, 3 prints as "1:02:03".
        if (e.jobHours != 0 || e.jobMinutes != 0 || e.jobSeconds != 0) {
            char t[40];
            std::snprintf(t, sizeof t, "%u:%02u:%02u", e.jobHours, e.jobMinutes, e.jobSeconds);
            add("job time", t);
        }
        add("software", e.software + (e.softwareVersion != 0 ? " " + versionText(e) : ""));
        char more[200];
        std::snprintf(more, sizeof more, "key colour 0x%08x, pixel aspect %u:%u, gamma %u/%u, attributes type %u",
                      e.keyColor, e.aspectNumerator, e.aspectDenominator, e.gammaNumerator, e.gammaDenominator,
                      e.attributesType);
        text += std::string("  ") + more + "\n";
        // Only the presence of these tables is told: an offset of 0 means there is none.
        text += std::string("  postage stamp: ") + (e.postageStampOffset != 0 ? "yes" : "no") +
                ", scan-line table: " + (e.scanLineOffset != 0 ? "yes" : "no") +
                ", colour-correction table: " + (e.colorCorrectionOffset != 0 ? "yes" : "no") + "\n";
    }
    return text;
}

nlohmann::json infoJson(const std::string& file, const TgaFacts& f) {
    const TgaLayout& l = f.layout;
    const zuntga::TgaHeader& h = l.header;
    // Starts from the shared record, so the schema, the file name and, for a name that is not
    // UTF-8, its hex form are already in place.
    nlohmann::json j = fileRecord(file);
    j["width"] = f.width;
    j["height"] = f.height;
    j["colorType"] = f.colorType == ColorTypeRgb       ? "rgb"
                     : f.colorType == ColorTypePalette ? "palette"
                     : f.colorType == ColorTypeGray    ? "grey"
                                                       : "unknown";
    j["bitsPerPixel"] = f.bitsPerPixel;
    j["storedBitsPerPixel"] = f.storedBits;
    j["alpha"] = f.alpha;
    const StoredAlphaPlace stored = storedAlphaOf(l);
    // null when the layout has no place for alpha. This is what the file stores; "alpha" above is
    // the facts' own flag, and the two may differ.
    j["storedAlpha"] =
        stored.in.empty() ? nlohmann::json(nullptr) : nlohmann::json{{"in", stored.in}, {"bits", stored.bits}};
    j["rowOrder"] = orientationName(f.orientation);
    j["columnOrder"] = l.rightToLeft() ? "right-to-left" : "left-to-right";
    j["paletteEntries"] = f.paletteEntries;
    j["rle"] = f.rle;
    j["lineBytes"] = f.lineBytes;
    const std::string misreading = misreadingOf(l);
    j["misread"] = misreading.empty() ? nlohmann::json(nullptr) : nlohmann::json(misreading);
    j["imageType"] = h.imageType;
    bool isText = false;
    // The encoding key below must go with this one: without it a reader cannot tell an ID that
    // looks like hex from real hex.
    const std::string id = imageIdText(l.imageId, &isText);
    j["imageId"] = id;
    j["imageIdEncoding"] = isText ? "text" : "hex";
    j["xOrigin"] = h.xOrigin;
    j["yOrigin"] = h.yOrigin;
    j["descriptor"] = h.descriptor;
    j["attributeBits"] = l.attributeBits();
    // A list of pairs that begin with a string becomes a JSON object. The plain number lists
    // further down, such as jobTime and gamma, become arrays.
    j["colorMap"] = {{"type", h.colorMapType},
                     {"first", h.colorMapFirst},
                     {"length", h.colorMapLength},
                     {"entryBits", h.colorMapEntryBits}};
    if (l.hasFooter) {
        j["footer"] = {{"extensionOffset", l.extensionOffset}, {"developerOffset", l.developerOffset}};
    } else {
        // An explicit null keeps the key there, so readers can test the value and need not look
        // for a missing key.
        j["footer"] = nullptr;
    }
    if (l.hasExtension) {
        const TgaExtension& e = l.extension;
        nlohmann::json x;
        x["size"] = e.size;
        // The strings go in as they are, newlines included, unlike in infoText. Bytes that are not
        // UTF-8 are handled when the record is dumped.
        x["author"] = e.author;
        x["comments"] = e.comments;
        x["date"] = dateText(e);
        x["jobName"] = e.jobName;
        // Written even when all three are 0, where the text leaves the line out.
        x["jobTime"] = {e.jobHours, e.jobMinutes, e.jobSeconds};
        x["software"] = e.software;
        x["softwareVersion"] = e.softwareVersion != 0 ? versionText(e) : "";
        x["keyColor"] = e.keyColor;
        x["pixelAspect"] = {e.aspectNumerator, e.aspectDenominator};
        x["gamma"] = {e.gammaNumerator, e.gammaDenominator};
        x["attributesType"] = e.attributesType;
        x["postageStamp"] = e.postageStampOffset != 0;
        x["scanLineTable"] = e.scanLineOffset != 0;
        x["colorCorrectionTable"] = e.colorCorrectionOffset != 0;
        j["extension"] = x;
    } else {
        j["extension"] = nullptr;
    }
    return j;
}

}  // namespace zunhost
