// Loads zunTga.fll with the system's dynamic loader and drives its instances as a host does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zunTga.h"

namespace zunhost {

// One instance of the module. Calls Close exactly once, when it goes away.
class PluginInstance {
public:
    PluginInstance() = default;
    explicit PluginInstance(PlugStruct* plug) : plug_(plug) {}
    ~PluginInstance() { reset(); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    PluginInstance(PluginInstance&& other) noexcept : plug_(other.release()) {}
    PluginInstance& operator=(PluginInstance&& other) noexcept {
        if (this != &other) {
            reset();
            plug_ = other.release();
        }
        return *this;
    }

    explicit operator bool() const { return plug_ != nullptr; }
    PlugStruct* get() const { return plug_; }
    PlugStruct* release() {
        PlugStruct* p = plug_;
        plug_ = nullptr;
        return p;
    }
    void reset() {
        if (plug_ != nullptr) plug_->Close(plug_);
        plug_ = nullptr;
    }

    // Reading slots.
    int32_t readHeader(HeaderInfo* info) { return plug_->ReadHeader(plug_, info); }
    int32_t imageInfo(ImageInfo* info) { return plug_->GetImageInfo(plug_, info); }
    int32_t readLines(uint32_t count, uint8_t* firstRow, int32_t stride) {
        return plug_->ReadLines(plug_, count, &firstRow, stride);
    }
    // Writing slots.
    int32_t beginWrite(const ImageDesc* desc, WriteSetup* setup) { return plug_->BeginWrite(plug_, desc, setup); }
    int32_t writeHeader() { return plug_->WriteHeader(plug_); }
    int32_t writeLines(uint32_t count, const uint8_t* firstRow, int32_t stride) {
        uint8_t* row = const_cast<uint8_t*>(firstRow);  // the slot only reads the rows
        return plug_->WriteLines(plug_, count, &row, stride);
    }

private:
    PlugStruct* plug_ = nullptr;
};

// The loaded module and its two exports.
class PluginModule {
public:
    // Loads the module at `path`; null with a reason in *error on failure.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string* error);
    // The module linked into the host itself, by its two exports (a WebAssembly page has no
    // dynamic loading); `name` stands for its path in messages.
    static std::unique_ptr<PluginModule> linked(GetPlugInfoFn getPlugInfo, GetPlugStructFn getPlugStruct,
                                                const std::string& name);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    GetPlugInfoFn getPlugInfo() const { return getPlugInfo_; }
    GetPlugStructFn getPlugStruct() const { return getPlugStruct_; }
    const std::string& path() const { return path_; }

    // Reading instance: empty when the probe refuses the stream.
    PluginInstance openReader(HostStream* stream) const {
        return PluginInstance(getPlugStruct_(stream, ZunModeRead, ZunTgaFormatId));
    }
    PluginInstance openWriter(HostStream* stream) const {
        return PluginInstance(getPlugStruct_(stream, ZunModeWrite, ZunTgaFormatId));
    }

private:
    PluginModule() = default;
    void* handle_ = nullptr;
    GetPlugInfoFn getPlugInfo_ = nullptr;
    GetPlugStructFn getPlugStruct_ = nullptr;
    std::string path_;
};

}  // namespace zunhost
