#pragma once

#include <juce_core/juce_core.h>

// Header-only part of the VST3 SDK: the factory's interface, read as a host reads it.
#include <pluginterfaces/base/ipluginbase.h>

namespace testsupport
{
/** A built VST3 module opened, entered and asked for its factory the way a VST3 host on this
    platform does it, and left the same way. The entry and exit functions are
    ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows. A step that fails stops the
    ones after it and says so in getError().
*/
class Vst3Module
{
public:
#if JUCE_WINDOWS
    static constexpr const char* entryName = "InitDll";
    static constexpr const char* exitName = "ExitDll";
#else
    static constexpr const char* entryName = "ModuleEntry";
    static constexpr const char* exitName = "ModuleExit";
#endif

    explicit Vst3Module (const juce::String& path)
    {
        if (! library.open (path))
        {
            error = "cannot load " + path;
            return;
        }

        auto* entry = library.getFunction (entryName);

        if (entry == nullptr)
        {
            error = juce::String ("no ") + entryName;
            return;
        }

#if JUCE_WINDOWS
        entered = reinterpret_cast<bool (*)()> (entry)();
#else
        entered = reinterpret_cast<bool (*) (void*)> (entry) (library.getNativeHandle());
#endif

        if (! entered)
        {
            error = juce::String (entryName) + " refused";
            return;
        }

        auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (library.getFunction ("GetPluginFactory"));

        if (getFactory == nullptr)
        {
            error = "no GetPluginFactory";
            return;
        }

        factory = getFactory();

        if (factory == nullptr)
            error = "GetPluginFactory gave no factory";
    }

    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (library.getFunction (exitName)))
                exit();

        library.close();
    }

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    /** Loaded, entered and holding a factory: what a host needs before its first call. */
    bool isReady() const { return factory != nullptr; }

    const juce::String& getError() const { return error; }

    /** The module's own reference to its factory, released when the module is left. */
    Steinberg::IPluginFactory* getFactory() const { return factory; }

    bool exports (const char* symbol) { return library.getFunction (symbol) != nullptr; }

private:
    juce::DynamicLibrary library;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String error;
};
} // namespace testsupport
