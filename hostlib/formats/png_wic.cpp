// The PNG back end on Windows: the Windows Imaging Component, the system's own codecs (in
// every Windows since Vista, and in Wine). The file's header and chunk list are read here, so
// that images come out as the Linux back end gives them: grey+alpha stays grey+alpha, 16-bit
// samples stay 16-bit (big-endian), a colour key on a grey or RGB image is noted, not applied.
#include <initguid.h>  // the GUIDs of the codecs and pixel formats, defined here
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "zunhost/file_system.h"
#include "zunhost/png_io.h"
#include "hostlib/formats/png_rows.h"

namespace zunhost {

namespace {

// PNG colour types and the chunk layout.
constexpr uint8_t kGrey = 0, kRgb = 2, kIndexed = 3, kGreyAlpha = 4, kRgbAlpha = 6;
// Four bytes for each of the three, so a chunk takes 12 bytes more than its body: the 13-byte IHDR
// fills 25 bytes of the file.
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kIhdrLength = 13;
// Rows handed to the encoder at once (each converted to the encoder's channel order first).
constexpr uint32_t kEncodeBandRows = 64;

// Owns one COM reference and releases it exactly once. Copying is deleted because two holders of
// the same pointer would each call Release on a single reference.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Hands a COM call the slot to fill. The old reference goes first, since the callee overwrites
    // the pointer without releasing it and a reused holder would leak.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Turns an HRESULT into the system's message plus its code. With an English system text,
// 0x80070005 arrives as "Access is denied." and a line break, and leaves as "Access is denied
// (0x80070005)"; a code the system has no text for becomes "error 0x...". Inserts are ignored
// because no arguments are passed for them.
std::string hresultText(HRESULT hr) {
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // The text is copied before the buffer goes back: FormatMessageA allocated it, so LocalFree is
    // the matching release.
    std::string message = n > 0 ? std::string(text) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return message.empty() ? std::string("error ") + code : message + " (" + code + ")";
}

// The error code follows from the kind: Output gives WriteFailed, Memory gives OutOfMemory, and
// the remaining kinds, Input among them, give Damaged. Callers that need another code, such as
// Unsupported or Truncated, throw Error themselves.
[[noreturn]] void fail(ErrorKind kind, const char* what, HRESULT hr) {
    const ErrorCode code = kind == ErrorKind::Output   ? ErrorCode::WriteFailed
                           : kind == ErrorKind::Memory ? ErrorCode::OutOfMemory
                                                       : ErrorCode::Damaged;
    throw Error(kind, code, std::string(what) + ": " + hresultText(hr));
}

// FAILED looks at the sign of the HRESULT, so success codes other than S_OK, such as S_FALSE,
// pass.
void check(HRESULT hr, ErrorKind kind, const char* what) {
    if (FAILED(hr)) fail(kind, what, hr);
}

// COM on this thread (the multithreaded apartment, where the tool's workers all live) and
// the imaging factory, for one call.
class Session {
public:
    explicit Session(ErrorKind kind) {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE (COM already started on this thread) counts as success and needs its own
        // CoUninitialize too. A failed call must not be balanced, or it would undo somebody else's
        // initialisation.
        uninitialize_ = SUCCEEDED(init);  // a thread already in another apartment keeps it
        const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            __uuidof(IWICImagingFactory), factory_.putVoid());
        // A constructor that throws never gets its destructor run, so the COM initialisation has
        // to be undone here by hand before fail() throws.
        if (FAILED(hr)) {
            factory_.reset();
            if (uninitialize_) CoUninitialize();
            // A factory that cannot start says nothing about the file being read, so an Input
            // caller gets a Memory error instead of one that blames its image.
            fail(kind == ErrorKind::Input ? ErrorKind::Memory : kind, "cannot start the Windows Imaging Component", hr);
        }
    }
    ~Session() {
        // Members are destroyed only after this body has run, which would release the factory
        // after COM has shut down; hence the explicit reset first.
        factory_.reset();
        if (uninitialize_) CoUninitialize();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    IWICImagingFactory* factory() const { return factory_.get(); }

private:
    bool uninitialize_ = false;
    Com<IWICImagingFactory> factory_;
};

// Each byte is widened before the shift, as a plain int would overflow for a top byte of 0x80 or
// more. The bytes 00 00 01 02 give 258. The caller makes sure that four bytes are there.
uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// What the file's chunks say, read before the codec sees them.
struct PngFacts {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0;
    // Set only for a tRNS chunk that stands before the first IDAT, where the PNG format requires
    // it.
    bool hasTrns = false;
    bool endsEarly = false;  // the file ends before its image data is complete
};

// Checks the IHDR, then steps from chunk to chunk by their lengths without reading the bodies or
// the CRCs. The caller has already matched the signature. Errors in the header throw; a file that
// is cut short is only noted in endsEarly, so that decodePng can check the size limit first.
PngFacts readFacts(ByteView bytes) {
    PngFacts f;
    const size_t size = bytes.size();
    size_t at = sizeof(kPngSignature);
    // The size test comes first and guards the reads after it: signature, chunk overhead and IHDR
    // body make 33 bytes. The same test then picks the error, Truncated for a file that is too
    // short and Damaged for a wrong first chunk.
    if (size < at + kChunkOverhead + kIhdrLength || bigEndian32(&bytes[at]) != kIhdrLength ||
        std::memcmp(&bytes[at + 4], "IHDR", 4) != 0)
        throw size < at + kChunkOverhead + kIhdrLength
            ? Error(ErrorKind::Input, ErrorCode::Truncated, "PNG file ends early: end of stream")
            : Error(ErrorKind::Input, ErrorCode::Damaged, "damaged PNG header: no IHDR chunk first");
    // The body starts after the four length bytes and the four type bytes.
    const uint8_t* ihdr = &bytes[at + 8];
    f.width = bigEndian32(ihdr);
    f.height = bigEndian32(ihdr + 4);
    f.bitDepth = ihdr[8];
    f.colorType = ihdr[9];
    // The pairs of colour type and depth that PNG allows. An unknown colour type ends as false and
    // is refused, which is why layoutOf can treat whatever is left as RGB.
    const bool validDepth =
        f.colorType == kGrey
            ? (f.bitDepth == 1 || f.bitDepth == 2 || f.bitDepth == 4 || f.bitDepth == 8 || f.bitDepth == 16)
        : f.colorType == kIndexed ? (f.bitDepth == 1 || f.bitDepth == 2 || f.bitDepth == 4 || f.bitDepth == 8)
        : (f.colorType == kRgb || f.colorType == kGreyAlpha || f.colorType == kRgbAlpha)
            ? (f.bitDepth == 8 || f.bitDepth == 16)
            : false;
    // PNG limits both sides to 2^31 - 1, so a larger value is damage and not merely a big image.
    if (f.width == 0 || f.height == 0 || f.width > INT32_MAX || f.height > INT32_MAX || !validDepth)
        throw Error(ErrorKind::Input, ErrorCode::Damaged,
                    "damaged PNG header: invalid image size, colour type or bit depth");
    // The IDAT chunks stand in one run: sawData marks its start, dataDone the first complete chunk
    // of another type after it.
    bool sawData = false, dataDone = false, sawEnd = false;
    for (at += kChunkOverhead + kIhdrLength; at + kChunkOverhead <= size;) {
        // Held in 64 bits so that adding a length near 4 GB to the position cannot wrap where
        // size_t has 32.
        const uint64_t length = bigEndian32(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        const bool isData = std::memcmp(type, "IDAT", 4) == 0;
        // The chunk claims more bytes than the file has. After dataDone that costs no pixels and
        // is let pass; before it, the image data may be incomplete.
        if (at + kChunkOverhead + length > size) {
            if (!dataDone) f.endsEarly = true;
            break;
        }
        if (isData) sawData = true;
        if (!isData && sawData) dataDone = true;
        if (!sawData && std::memcmp(type, "tRNS", 4) == 0) f.hasTrns = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            sawEnd = true;
            break;
        }
        // The length has just been found to fit in the file, so narrowing it loses nothing.
        at += kChunkOverhead + static_cast<size_t>(length);
    }
    // The walk ran out of bytes with neither an IEND nor another chunk after the image data to
    // show that the data was whole.
    if (!sawEnd && !dataDone) f.endsEarly = true;
    return f;
}

// How the codec delivers a frame's pixels.
struct NativeFormat {
    const GUID* guid;
    uint32_t bitsPerPixel;
    // Byte offsets of red, green, blue and alpha in a pixel (alpha -1: none); for grey
    // and indexed formats, the one sample at offset 0.
    int red, green, blue, alpha;
    uint32_t bytesPerSample;  // 1, or 2 (little-endian); 0 for packed 1-, 2- and 4-bit samples
    bool indexed, grey;
};

// Offsets count bytes, not samples: red, green and blue of 48bppRGB lie at 0, 2 and 4. 32bppBGR
// has a fourth byte but no alpha, hence -1. The two formats that decodePng converts to, 32bppBGRA
// and 64bppRGBA, must stay in this table, because it uses the result of that lookup without a null
// test.
const NativeFormat kNativeFormats[] = {
    {&GUID_WICPixelFormatBlackWhite, 1, 0, 0, 0, -1, 0, false, true},
    {&GUID_WICPixelFormat2bppGray, 2, 0, 0, 0, -1, 0, false, true},
    {&GUID_WICPixelFormat4bppGray, 4, 0, 0, 0, -1, 0, false, true},
    {&GUID_WICPixelFormat8bppGray, 8, 0, 0, 0, -1, 1, false, true},
    {&GUID_WICPixelFormat16bppGray, 16, 0, 0, 0, -1, 2, false, true},
    {&GUID_WICPixelFormat1bppIndexed, 1, 0, 0, 0, -1, 0, true, false},
    {&GUID_WICPixelFormat2bppIndexed, 2, 0, 0, 0, -1, 0, true, false},
    {&GUID_WICPixelFormat4bppIndexed, 4, 0, 0, 0, -1, 0, true, false},
    {&GUID_WICPixelFormat8bppIndexed, 8, 0, 0, 0, -1, 1, true, false},
    {&GUID_WICPixelFormat24bppBGR, 24, 2, 1, 0, -1, 1, false, false},
    {&GUID_WICPixelFormat24bppRGB, 24, 0, 1, 2, -1, 1, false, false},
    {&GUID_WICPixelFormat32bppBGR, 32, 2, 1, 0, -1, 1, false, false},
    {&GUID_WICPixelFormat32bppBGRA, 32, 2, 1, 0, 3, 1, false, false},
    {&GUID_WICPixelFormat32bppRGBA, 32, 0, 1, 2, 3, 1, false, false},
    {&GUID_WICPixelFormat48bppRGB, 48, 0, 2, 4, -1, 2, false, false},
    {&GUID_WICPixelFormat48bppBGR, 48, 4, 2, 0, -1, 2, false, false},
    {&GUID_WICPixelFormat64bppRGBA, 64, 0, 2, 4, 6, 2, false, false},
    {&GUID_WICPixelFormat64bppBGRA, 64, 4, 2, 0, 6, 2, false, false},
};

// Null means a format that the table does not hold, which decodePng answers with a conversion. The
// pointer leads into the static table and stays valid.
const NativeFormat* nativeFormat(const GUID& guid) {
    for (const NativeFormat& f : kNativeFormats)
        if (IsEqualGUID(*f.guid, guid)) return &f;
    return nullptr;
}

PixelLayout layoutOf(uint8_t colorType) {
    switch (colorType) {
        case kGrey: return PixelLayout::Gray;
        case kGreyAlpha: return PixelLayout::GrayAlpha;
        case kIndexed: return PixelLayout::Palette;
        case kRgbAlpha: return PixelLayout::Rgba;
        default: return PixelLayout::Rgb;
    }
}

// The frame's pixels in the layout and depth the file declares: `native` rows, `stride`
// apart, rearranged into `image` (its width, height, layout and depth already set).
void arrange(const std::vector<uint8_t>& rows, size_t stride, const NativeFormat& native, RasterImage* image) {
    // Packed samples have no byte offsets of their own, so the channel mapping below cannot serve
    // them. Whole rows are unpacked instead, and the indexed flag tells grey levels from palette
    // indices.
    if (native.bytesPerSample == 0) {
        image->pixels =
            unpackLowBitRows(rows.data(), stride, image->width, image->height, native.bitsPerPixel, native.indexed);
        return;
    }
    const size_t pixelBytes = native.bitsPerPixel / 8;
    const uint32_t sampleBytes = image->bitDepth / 8;
    const size_t spp = image->samplesPerPixel();
    // Red, green, blue, alpha; grey is taken from red (the codec repeats it in each).
    const int from[4] = {native.red, native.green, native.blue, native.alpha};
    // For each sample to write, the byte offset to read it from. From BGRA to Rgba this is 2, 1,
    // 0, 3, so the bytes 10 20 30 40 come out as 30 20 10 40. An alpha offset of -1 must not get
    // here; the test for a usable format in decodePng sees to that.
    int channels[4] = {0, 0, 0, 0};
    switch (image->layout) {
        case PixelLayout::Gray:
        case PixelLayout::Palette: channels[0] = from[0]; break;
        case PixelLayout::GrayAlpha: channels[0] = from[0], channels[1] = from[3]; break;
        case PixelLayout::Rgb: channels[0] = from[0], channels[1] = from[1], channels[2] = from[2]; break;
        case PixelLayout::Rgba:
            channels[0] = from[0], channels[1] = from[1], channels[2] = from[2], channels[3] = from[3];
            break;
    }
    image->pixels.resize(image->byteSize());
    uint8_t* out = image->pixels.data();
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * pixelBytes;
            for (size_t c = 0; c < spp; ++c) {
                const int offset = channels[c];
                // The native depth and the image's depth may differ. For a 16-bit image, the
                // codec's bytes 34 12 are the value 0x1234 and are written as 12 34, while an
                // 8-bit 0x80 times 257 becomes 0x8080, so that 255 reaches exactly 65535. For an
                // 8-bit image, a 16-bit sample keeps its high byte, which is the second one.
                if (sampleBytes == 2) {
                    // Native 16-bit samples are little-endian; 8-bit ones are widened.
                    const uint16_t v = native.bytesPerSample == 2
                                           ? static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8))
                                           : static_cast<uint16_t>(p[offset] * 257u);
                    *out++ = static_cast<uint8_t>(v >> 8);
                    *out++ = static_cast<uint8_t>(v);
                } else {
                    *out++ = native.bytesPerSample == 2 ? p[offset + 1] : p[offset];
                }
            }
        }
    }
}

}  // namespace

// Goes from the cheap checks to the costly ones: signature, header and chunk list, size limit,
// truncation, and only then COM and the codec. The codec's pixels are taken in its own format, or
// a converted one, and arrange() brings them into the layout that the header declares.
RasterImage decodePng(ByteView bytes, uint64_t maxBytes) {
    if (!looksLikePng(bytes.data(), bytes.size()))
        throw Error(ErrorKind::Input, ErrorCode::OtherFormat, "not a PNG file");
    const PngFacts facts = readFacts(bytes);
    RasterImage image;
    image.width = facts.width;
    image.height = facts.height;
    image.layout = layoutOf(facts.colorType);
    // Samples of 1, 2 and 4 bits are stored one to a byte, so the image has only two depths.
    image.bitDepth = facts.bitDepth == 16 ? 16 : 8;
    // In a palette image tRNS holds the alpha of the palette entries, which arrives with the
    // codec's palette colours, so there is no key to note.
    image.hasColorKey = facts.hasTrns && image.layout != PixelLayout::Palette;
    // The limit is applied to the size the header claims, before a pixel buffer is allocated: 1000
    // x 1000 pixels of 16-bit RGBA count as 8,000,000 bytes.
    checkedImageBytes(image.width, image.height, image.samplesPerPixel() * (image.bitDepth / 8), maxBytes);
    // Settled from the chunk list, so that a cut file is reported as Truncated; a failing codec
    // call could only say Damaged.
    if (facts.endsEarly) throw Error(ErrorKind::Input, ErrorCode::Truncated, "PNG file ends early: end of stream");

    const ErrorKind bad = ErrorKind::Input;
    // Declared before the other COM objects so that it is destroyed after them: they must be
    // released while COM is still running on this thread.
    Session wic(bad);
    Com<IWICStream> stream;
    check(wic.factory()->CreateStream(stream.put()), ErrorKind::Memory, "cannot start the PNG decoder");
    // The stream reads the caller's bytes in place, so they must stay valid until it is released.
    // The cast is needed only because the parameter is not const.
    check(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
          ErrorKind::Memory, "cannot start the PNG decoder");
    Com<IWICBitmapDecoder> decoder;
    check(wic.factory()->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put()), ErrorKind::Memory,
          "cannot start the PNG decoder");
    // From here on most failures are blamed on the file (Input); the setup calls before it report
    // Memory.
    check(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), bad, "damaged PNG");
    Com<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.put()), bad, "damaged PNG");
    WICPixelFormatGUID format{};
    check(frame->GetPixelFormat(&format), bad, "damaged PNG");

    if (image.layout == PixelLayout::Palette) {
        Com<IWICPalette> palette;
        check(wic.factory()->CreatePalette(palette.put()), ErrorKind::Memory, "cannot start the PNG decoder");
        check(frame->CopyPalette(palette.get()), bad, "palette PNG without a palette");
        UINT count = 0;
        check(palette->GetColorCount(&count), bad, "palette PNG without a palette");
        std::vector<WICColor> colors(count);
        UINT got = 0;
        // GetColors says how many entries it really filled in, and the image's palette takes that
        // number, not the one announced. An empty palette skips the call, as the vector may then
        // have no storage to point to.
        if (count > 0) check(palette->GetColors(count, colors.data(), &got), bad, "palette PNG without a palette");
        image.palette.resize(got);
        for (UINT i = 0; i < got; ++i) {
            const WICColor c = colors[i];  // 0xAARRGGBB
            // For example, 0x80FF2010 becomes red 255, green 32, blue 16, alpha 128.
            image.palette[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                                static_cast<uint8_t>(c >> 24)};
        }
    }

    // The codec's own form where the tool knows it; otherwise one it converts to.
    const NativeFormat* native = nativeFormat(format);
    // The codec's form will do if it is indexed exactly when the image is, if a grey form serves
    // only a grey image, and if alpha is there when the image needs it. Grey with alpha delivered
    // as 32bppBGRA passes, with grey read from red; the same image as 24bppBGR does not. The depth
    // is not tested because arrange() converts it.
    const bool usable = native != nullptr && native->indexed == (image.layout == PixelLayout::Palette) &&
                        (!native->grey || image.layout == PixelLayout::Gray) &&
                        (native->alpha >= 0 || !image.hasAlpha());
    Com<IWICFormatConverter> converter;
    // A borrowed pointer to the frame or, later, the converter. Their holders live until the
    // function returns, so it takes no reference.
    IWICBitmapSource* source = frame.get();
    if (!usable) {
        if (image.layout == PixelLayout::Palette)
            throw Error(bad, ErrorCode::Unsupported, "unsupported PNG: the codec delivers no palette indices");
        // Both targets carry alpha and all three colours, so arrange() can pick the channels of
        // any layout that gets here.
        const GUID& wide = image.bitDepth == 16 ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA;
        check(wic.factory()->CreateFormatConverter(converter.put()), ErrorKind::Memory, "cannot start the PNG decoder");
        check(
            converter->Initialize(frame.get(), wide, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
            bad, "unsupported PNG");
        // Looked up again, because the stride and the offsets below must describe what the
        // converter delivers and no longer the frame's own format.
        native = nativeFormat(wide);
        source = converter.get();
    }
    // Bits rounded up to whole bytes, with no further padding: 10 pixels of 1 bit take 2 bytes, 5
    // pixels of 24 bits take 15.
    const uint64_t stride = (uint64_t{image.width} * native->bitsPerPixel + 7) / 8;
    const uint64_t total = stride * image.height;
    // A second check, as the codec's rows can be larger than the final image: 8-bit RGB delivered
    // as 32bppBGR takes 4 bytes a pixel instead of 3.
    checkedImageBytes(stride, image.height, 1, maxBytes);
    // CopyPixels takes the buffer size as a 32-bit UINT. The stride then fits as well, since the
    // height is at least 1.
    if (total > UINT32_MAX)
        throw Error(ErrorKind::Memory, ErrorCode::TooLarge, "image too large for the Windows Imaging Component");
    std::vector<uint8_t> rows(static_cast<size_t>(total));
    // The null rectangle asks for the whole frame.
    check(source->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(total), rows.data()), bad,
          "damaged PNG");
    arrange(rows, static_cast<size_t>(stride), *native, &image);
    return image;
}

namespace {
// Declared ahead so that encodePng, outside the unnamed namespace, can call it before its
// definition.
std::vector<uint8_t> encodePngWith(const RasterImage& image, const RowProgress& progress);
}  // namespace

std::vector<uint8_t> encodePng(const RasterImage& image) { return encodePngWith(image, {}); }

namespace {

// Builds the whole PNG in a memory stream and returns a copy of its bytes. The codec wants its
// calls in a fixed order: encoder, frame, size, pixel format, palette, rows, then the frame's
// Commit and the encoder's.
std::vector<uint8_t> encodePngWith(const RasterImage& image, const RowProgress& progress) {
    if (image.bitDepth != 8)
        throw Error(ErrorKind::Output, ErrorCode::Unsupported, "only 8-bit images are written as PNG");
    const ErrorKind out = ErrorKind::Output;
    Session wic(out);
    Com<IStream> memory;
    // TRUE lets the stream free its memory block on its last release, so nothing here has to.
    check(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()), ErrorKind::Memory, "cannot start the PNG encoder");
    {
        Com<IWICBitmapEncoder> encoder;
        check(wic.factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), out,
              "cannot start the PNG encoder");
        check(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache), out, "cannot start the PNG encoder");
        Com<IWICBitmapFrameEncode> frame;
        Com<IPropertyBag2> options;
        check(encoder->CreateNewFrame(frame.put(), options.put()), out, "cannot write this PNG");
        check(frame->Initialize(options.get()), out, "cannot write this PNG");
        check(frame->SetSize(image.width, image.height), out, "cannot write this PNG");
        // Grey with alpha has no form of its own in the codec: it is written as RGBA.
        const GUID* wanted = &GUID_WICPixelFormat24bppBGR;
        switch (image.layout) {
            case PixelLayout::Gray: wanted = &GUID_WICPixelFormat8bppGray; break;
            case PixelLayout::Palette: wanted = &GUID_WICPixelFormat8bppIndexed; break;
            case PixelLayout::Rgb: wanted = &GUID_WICPixelFormat24bppBGR; break;
            case PixelLayout::GrayAlpha:
            case PixelLayout::Rgba: wanted = &GUID_WICPixelFormat32bppBGRA; break;
        }
        // SetPixelFormat writes back the format the encoder has chosen, which may be only the
        // nearest one. It therefore gets a copy, and a difference is refused below: the rows are
        // laid out for the wanted format and would be misread in another.
        WICPixelFormatGUID format = *wanted;
        check(frame->SetPixelFormat(&format), out, "cannot write this PNG");
        if (!IsEqualGUID(format, *wanted))
            throw Error(out, ErrorCode::Unsupported, "cannot write this PNG: the codec refuses the pixel format");
        if (image.layout == PixelLayout::Palette) {
            // An index is one byte, so entries after the 256th could not be reached.
            const size_t n = image.palette.size() > 256 ? 256 : image.palette.size();
            std::vector<WICColor> colors(n);
            for (size_t i = 0; i < n; ++i) {
                const PaletteColor& c = image.palette[i];
                // The reverse of the unpacking in decodePng: red 255, green 32, blue 16, alpha 128
                // give 0x80FF2010.
                colors[i] = (WICColor{c.alpha} << 24) | (WICColor{c.red} << 16) | (WICColor{c.green} << 8) | c.blue;
            }
            Com<IWICPalette> palette;
            check(wic.factory()->CreatePalette(palette.put()), ErrorKind::Memory, "cannot start the PNG encoder");
            check(palette->InitializeCustom(colors.data(), static_cast<UINT>(n)), out, "cannot write the palette");
            check(frame->SetPalette(palette.get()), out, "cannot write the palette");
        }
        // Bytes per pixel in the image and in the codec's format. They differ for grey with alpha,
        // where 2 become 4.
        const size_t inBytes = image.bytesPerPixel();
        const size_t outBytes = image.layout == PixelLayout::Rgb ? 3 : image.hasAlpha() ? 4 : 1;
        const UINT stride = static_cast<UINT>(size_t{image.width} * outBytes);
        std::vector<uint8_t> band;
        for (uint32_t y = 0; y < image.height; y += kEncodeBandRows) {
            // The last band holds what is left: 150 rows go out as 64, 64 and 22.
            const uint32_t rows = image.height - y < kEncodeBandRows ? image.height - y : kEncodeBandRows;
            const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.rowBytes();
            // Grey and palette rows already have the codec's form and are passed on without a
            // copy. WritePixels takes a pointer that is not const, hence the cast.
            BYTE* data = const_cast<BYTE*>(src);
            if (image.layout != PixelLayout::Gray && image.layout != PixelLayout::Palette) {
                // Red, green, blue (and alpha) to the codec's blue, green, red (alpha).
                const size_t pixels = static_cast<size_t>(image.width) * rows;
                band.resize(pixels * outBytes);
                for (size_t i = 0; i < pixels; ++i) {
                    const uint8_t* p = src + i * inBytes;
                    uint8_t* q = band.data() + i * outBytes;
                    if (image.layout == PixelLayout::GrayAlpha) {
                        // Grey 80 with alpha 200 is written as 80 80 80 200.
                        q[0] = q[1] = q[2] = p[0];
                        q[3] = p[1];
                    } else {
                        q[0] = p[2], q[1] = p[1], q[2] = p[0];
                        if (outBytes == 4) q[3] = p[3];
                    }
                }
                data = band.data();
            }
            // Each call continues below the rows already written, so the bands must go in from top
            // to bottom.
            check(frame->WritePixels(rows, stride, stride * rows, data), out, "cannot encode the PNG");
            if (progress) progress(y + rows, image.height);
        }
        // The frame has to be committed before the encoder, which finishes the file.
        check(frame->Commit(), out, "cannot encode the PNG");
        check(encoder->Commit(), out, "cannot encode the PNG");
    }  // the frame and the encoder are let go before the bytes are taken
    STATSTG stat{};
    // Only the size is wanted; without this flag Stat could also return a name that the caller has
    // to free.
    check(memory->Stat(&stat, STATFLAG_NONAME), out, "cannot encode the PNG");
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // The encoder wrote through this same stream, so its position has to go back to the start
    // before reading.
    check(memory->Seek(start, STREAM_SEEK_SET, nullptr), out, "cannot encode the PNG");
    ULONG read = 0;
    if (!bytes.empty())
        check(memory->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), out, "cannot encode the PNG");
    // Keeps only the bytes that Read delivered.
    bytes.resize(read);
    return bytes;
}

}  // namespace

// The image is encoded in full before the first byte goes to the file, so a failed encoding leaves
// `out` untouched. Progress follows the encoding and reaches the last row before anything is
// written. The file is neither flushed nor closed here.
void writePng(std::FILE* out, const RasterImage& image, const RowProgress& progress) {
    const std::vector<uint8_t> bytes = encodePngWith(image, progress);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) throw writeFailure(out);
}

}  // namespace zunhost
