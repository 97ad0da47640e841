// What a VST3 host does differently per system, in one place: the path it scans (the bundle on
// Linux; on Windows JUCE's hosting takes the DLL inside it) and opening the module directly,
// with the system's entry and exit calls (ModuleEntry/ModuleExit, InitDll/ExitDll).
#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace host
{
// A class id as hex text in its canonical order. Windows' SDK keeps the first eight bytes in
// COM's GUID layout (three little-endian fields), so they are read back in that order there.
inline std::string classIdText (const Steinberg::TUID id)
{
   #if COM_COMPATIBLE
    constexpr int order[16] { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
   #else
    constexpr int order[16] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
   #endif
    std::string text;
    for (int i : order)
        text += juce::String::toHexString ((int) (unsigned char) id[i]).paddedLeft ('0', 2).toUpperCase().toStdString();
    return text;
}

// TINDRAL_VST3_BINARY is <bundle>/Contents/<arch>/Tindral.<so|vst3>
inline juce::File pluginPathToScan()
{
    const juce::File binary (TINDRAL_VST3_BINARY);
   #if JUCE_WINDOWS
    return binary;
   #else
    return binary.getParentDirectory().getParentDirectory().getParentDirectory();
   #endif
}

class PluginModule
{
public:
    explicit PluginModule (const juce::File& binary)
    {
       #if JUCE_WINDOWS
        handle = LoadLibraryW (binary.getFullPathName().toWideCharPointer());
        if (handle == nullptr)
            return;
        using Init = bool (*)();
        auto init = reinterpret_cast<Init> (reinterpret_cast<void*> (GetProcAddress (handle, "InitDll")));
        entered = init != nullptr && init();
       #else
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        entered = entry != nullptr && entry (handle);
       #endif
    }

    ~PluginModule()
    {
        if (handle == nullptr)
            return;
        using Exit = bool (*)();
       #if JUCE_WINDOWS
        if (auto exit = reinterpret_cast<Exit> (reinterpret_cast<void*> (GetProcAddress (handle, "ExitDll"))); entered && exit != nullptr)
            exit();
        FreeLibrary (handle);
       #else
        if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")); entered && exit != nullptr)
            exit();
        dlclose (handle);
       #endif
    }

    // True once the module is loaded and its entry call succeeded.
    bool isOpen() const { return entered; }

    Steinberg::IPluginFactory* factory() const
    {
        using GetFactory = Steinberg::IPluginFactory* (*)();
       #if JUCE_WINDOWS
        auto get = reinterpret_cast<GetFactory> (reinterpret_cast<void*> (GetProcAddress (handle, "GetPluginFactory")));
       #else
        auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
       #endif
        return get != nullptr ? get() : nullptr;
    }

private:
   #if JUCE_WINDOWS
    HMODULE handle = nullptr;
   #else
    void* handle = nullptr;
   #endif
    bool entered = false;
};
} // namespace host
