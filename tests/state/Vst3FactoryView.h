#pragma once

#include <cstdint>

// The few VST3 factory interfaces a host uses to list a module's classes, declared with the same
// binary layout as the VST3 SDK so that the built module can be read the way a host reads it.
namespace vst3view
{
using tresult = std::int32_t;
using TUID = char[16];

constexpr tresult resultOk = 0;
constexpr std::int32_t factoryFlagUnicode = 1 << 4;
constexpr std::int32_t manyInstances = 0x7FFFFFFF;

struct PFactoryInfo
{
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo
{
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2
{
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// The SDK lays identifiers out as COM GUIDs on Windows and byte by byte everywhere else.
inline void makeTuid (std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4, TUID out)
{
    auto put = [&out] (int index, std::uint32_t word, int shift)
    { out[index] = static_cast<char> ((word >> shift) & 0xff); };

#if defined(_WIN32)
    put (0, w1, 0);
    put (1, w1, 8);
    put (2, w1, 16);
    put (3, w1, 24);
    put (4, w2, 16);
    put (5, w2, 24);
    put (6, w2, 0);
    put (7, w2, 8);
#else
    put (0, w1, 24);
    put (1, w1, 16);
    put (2, w1, 8);
    put (3, w1, 0);
    put (4, w2, 24);
    put (5, w2, 16);
    put (6, w2, 8);
    put (7, w2, 0);
#endif
    put (8, w3, 24);
    put (9, w3, 16);
    put (10, w3, 8);
    put (11, w3, 0);
    put (12, w4, 24);
    put (13, w4, 16);
    put (14, w4, 8);
    put (15, w4, 0);
}

class FUnknown
{
public:
    virtual tresult queryInterface (const TUID iid, void** object) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~FUnknown() = default;
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult getFactoryInfo (PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo (std::int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance (const char* cid, const char* iid, void** object) = 0;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult getClassInfo2 (std::int32_t index, PClassInfo2* info) = 0;

    static void iid (TUID out) { makeTuid (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB, out); }

protected:
    ~IPluginFactory2() = default;
};

} // namespace vst3view
