/*
 * Checks that each image compiled into BinaryData decodes at its expected pixel size as ARGB with
 * alpha, and that its embedded bytes equal the committed file under resources/images. The two JSON
 * weight documents are compared byte for byte in the same way. A macro builds the EmbeddedImage
 * table, which feeds a value-parameterised suite; PrintTo and a name generator keep each instance
 * readable in output. Two further tests decode single images and check exact or composited pixel
 * colours.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <ostream>

namespace
{
// One row of the parameter table: the BinaryData pointer and byte count, the name the file has on
// disk, and the pixel size the decoded image must have.
struct EmbeddedImage
{
    const char* fileName;
    const char* data;
    int size;
    int width;
    int height;
};

// Google Test calls this to print a parameter in failure messages, so a failing case shows its
// file name rather than the struct's raw bytes.
void PrintTo (const EmbeddedImage& image, std::ostream* out) { *out << image.fileName; }

// Token pasting needs both BinaryData::name and BinaryData::nameSize to exist. The disk file name
// is passed separately because the byte comparison looks it up under resources/images.
#define VARNELLE_IMAGE(name, fileName, width, height) \
 EmbeddedImage { fileName, BinaryData::name, BinaryData::name##Size, width, height }

// Each width and height is the decoded size, in pixels, that DecodesAtTwiceItsDrawnSizeWithAlpha
// checks.
const EmbeddedImage embeddedImages[] = {
    VARNELLE_IMAGE (Background_png, "Background.png", 1800, 1134),
    VARNELLE_IMAGE (triangle_dot_png, "triangle_dot.png", 152, 152),
    VARNELLE_IMAGE (io_drag_png, "io_drag.png", 154, 152),
    VARNELLE_IMAGE (io_bar_fill_png, "io_bar_fill.png", 10, 710),
    VARNELLE_IMAGE (io_bar_fill_2_png, "io_bar_fill_2.png", 4, 710),
    VARNELLE_IMAGE (io_link_on_png, "io_link_on.png", 76, 98),
    VARNELLE_IMAGE (io_link_off_png, "io_link_off.png", 76, 98),
    VARNELLE_IMAGE (auto_gain_btn_on_png, "auto_gain_btn_on.png", 318, 162),
    VARNELLE_IMAGE (auto_gain_btn_off_png, "auto_gain_btn_off.png", 318, 162),
    VARNELLE_IMAGE (mix_knob2_png, "mix_knob2.png", 316, 316),
    VARNELLE_IMAGE (mix_knob_png, "mix_knob.png", 390, 390),
    VARNELLE_IMAGE (mix_knob_bg_png, "mix_knob_bg.png", 392, 392),
    VARNELLE_IMAGE (preset_btn_png, "preset_btn.png", 300, 130),
    VARNELLE_IMAGE (preset_btn_down_png, "preset_btn_down.png", 300, 130),
    VARNELLE_IMAGE (preset_bg_png, "preset_bg.png", 346, 328),
    VARNELLE_IMAGE (preset_item_png, "preset_item.png", 342, 60),
    VARNELLE_IMAGE (preset_item_high_png, "preset_item_high.png", 342, 60),
    VARNELLE_IMAGE (bypass_btn_png, "bypass_btn.png", 240, 130),
    VARNELLE_IMAGE (bypass_btn_down_png, "bypass_btn_down.png", 240, 130),
    VARNELLE_IMAGE (bypass_cover_png, "bypass_cover.png", 1800, 1134),
    VARNELLE_IMAGE (QV_logo_png, "QV_logo.png", 368, 92),
    VARNELLE_IMAGE (QV_logo_down_png, "QV_logo_down.png", 368, 92),
    VARNELLE_IMAGE (info_window_png, "info_window.png", 740, 688),
};

#undef VARNELLE_IMAGE

// VARNELLE_SOURCE_DIR comes from the build, so the tests read the source tree's files rather than
// copies beside the test binary.
juce::File resourcesFolder()
{
    return juce::File (VARNELLE_SOURCE_DIR).getChildFile ("resources");
}

// Returns false if the file cannot be read, if the sizes differ or if any byte differs. The size
// check comes first, so memcmp never reads past either buffer. A negative size becomes a huge
// size_t and so never matches.
bool sameBytes (const char* data, int size, const juce::File& file)
{
    juce::MemoryBlock onDisk;
    return file.loadFileAsData (onDisk) && onDisk.getSize() == static_cast<size_t> (size)
        && std::memcmp (onDisk.getData(), data, onDisk.getSize()) == 0;
}

// An undecodable block gives an invalid Image, which each caller asserts against before reading
// pixels.
juce::Image decode (const EmbeddedImage& image)
{
    return juce::ImageCache::getFromMemory (image.data, image.size);
}

// Tolerates the one-step rounding of JUCE's premultiplied pixels.
void expectPixel (const juce::Colour actual, int red, int green, int blue, int alpha)
{
    // Every check appends the colour's full display string, so a failure shows all four channels
    // at once.
    EXPECT_EQ (actual.getAlpha(), alpha) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getRed(), red, 1) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), green, 1) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), blue, 1) << actual.toDisplayString (true);
}

// Empty fixture; it exists only to bind EmbeddedImage as the parameter type for TEST_P.
class EmbeddedImageTest : public testing::TestWithParam<EmbeddedImage>
{
};

TEST_P (EmbeddedImageTest, DecodesAtTwiceItsDrawnSizeWithAlpha)
{
    const auto& expected = GetParam();
    const auto image = decode (expected);

    // Stops the test here so the size and format checks never run on a null image.
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), expected.width);
    EXPECT_EQ (image.getHeight(), expected.height);
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
}

// The table's file name must match the committed file's name exactly, since it is used as the path
// inside resources/images.
TEST_P (EmbeddedImageTest, EmbedsTheCommittedFileUnderItsResourceName)
{
    const auto& expected = GetParam();
    EXPECT_TRUE (sameBytes (expected.data, expected.size,
                            resourcesFolder().getChildFile ("images").getChildFile (expected.fileName)));
}

// Test names may hold only letters, digits and underscores, so dots become underscores:
// "io_bar_fill.png" gives the instance name io_bar_fill_png.
INSTANTIATE_TEST_SUITE_P (AllImages, EmbeddedImageTest, testing::ValuesIn (embeddedImages),
                          [] (const testing::TestParamInfo<EmbeddedImage>& paramInfo)
                          {
                              return juce::File::createLegalFileName (paramInfo.param.fileName)
                                  .replaceCharacter ('.', '_')
                                  .toStdString();
                          });

// The weight documents are not images, so they are checked here directly rather than through the
// table.
TEST (EmbeddedWeightDocuments, EmbedTheCommittedFilesUnderTheirResourceNames)
{
    EXPECT_TRUE (sameBytes (BinaryData::params_48x2_json, BinaryData::params_48x2_jsonSize,
                            resourcesFolder().getChildFile ("params_48x2.json")));
    EXPECT_TRUE (sameBytes (BinaryData::params_96x2_json, BinaryData::params_96x2_jsonSize,
                            resourcesFolder().getChildFile ("params_96x2.json")));
}

// Every pixel must equal the packed ARGB value 0xffeff3f9, which has full alpha. ASSERT_EQ ends
// the test at the first bad pixel instead of logging one failure for each of the row's pixels.
TEST (EmbeddedImageContent, MenuRowIsTheOpaqueMenuColourThroughout)
{
    const auto row = juce::ImageCache::getFromMemory (BinaryData::preset_item_png, BinaryData::preset_item_pngSize);
    ASSERT_TRUE (row.isValid());

    for (int y = 0; y < row.getHeight(); ++y)
        for (int x = 0; x < row.getWidth(); ++x)
            ASSERT_EQ (row.getPixelAt (x, y).getARGB(), 0xffeff3f9u) << "at " << x << ", " << y;
}

TEST (EmbeddedImageContent, SlateLayersDimWhatLiesBeneathWithoutHidingIt)
{
    // Drawn at half size over an opaque white window, as the editor does: 80 % slate, 20 % white.
    struct Layer
    {
        // destination is where the layer is drawn in the 900 by 567 window; plainSpot is a window
        // point where the layer is plain slate with no detail.
        const char* data;
        int size;
        juce::Rectangle<int> destination;
        juce::Point<int> plainSpot;
    };
    // bypass_cover (1800 by 1134) covers the whole window at half size. info_window (740 by 688)
    // is drawn at 370 by 344 with its corner at (269, 118).
    const Layer layers[] = {
        { BinaryData::bypass_cover_png, BinaryData::bypass_cover_pngSize, { 0, 0, 900, 567 }, { 60, 60 } },
        { BinaryData::info_window_png, BinaryData::info_window_pngSize, { 269, 118, 370, 344 }, { 299, 268 } },
    };

    for (const auto& layer : layers)
    {
        const auto image = juce::ImageCache::getFromMemory (layer.data, layer.size);
        ASSERT_TRUE (image.isValid());

        // An RGB image has no alpha channel, so every composited window pixel reads back with
        // alpha 255.
        juce::Image window (juce::Image::RGB, 900, 567, false);
        {
            // The inner braces end the Graphics context before the window's pixels are read.
            juce::Graphics g (window);
            g.fillAll (juce::Colours::white);
            g.drawImageWithin (image, layer.destination.getX(), layer.destination.getY(),
                               layer.destination.getWidth(), layer.destination.getHeight(),
                               juce::RectanglePlacement::fillDestination);
        }

        // The image is twice the drawn size, so the offset is doubled. For info_window, (299, 268)
        // minus (269, 118) is (30, 150), which reads source pixel (60, 300); for bypass_cover it
        // reads (120, 120).
        const auto local = layer.plainSpot - layer.destination.getPosition();
        // Alpha 204 is 80 % of 255. Over white, red gives 81 × 0.8 + 255 × 0.2 = 115.8, so 116;
        // green 89 gives 122.2, so 122; blue 104 gives 134.2, so 134. The next line expects
        // exactly these values.
        expectPixel (image.getPixelAt (local.x * 2, local.y * 2), 81, 89, 104, 204);
        expectPixel (window.getPixelAt (layer.plainSpot.x, layer.plainSpot.y), 116, 122, 134, 255);

        // Rounded corners: the window's own corner stays untouched.
        expectPixel (window.getPixelAt (layer.destination.getX(), layer.destination.getY()), 255, 255, 255, 255);
    }
}
} // namespace
