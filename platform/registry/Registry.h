#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace orbisk {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// The engine's settings store in place of the system registry: keys below three roots (key
// paths separated by '\'), each holding named string values. Everything lives in one file of the
// user's own, so nothing outside it changes: $ORBISK_REGISTRY, else
// $XDG_CONFIG_HOME/orbisk/registry.ini, else ~/.config/orbisk/registry.ini. Any thread; every
// call reads or writes the file, so other processes see the change at once.
class Registry {
public:
    static std::string StorePath();
    // Why the store's file cannot be written now, found by trying what a save does (make its
    // folder, open the file, make a file beside it) without changing the file; empty when all of
    // that works.
    static std::string WhyNotWritable();

    // Creates the key as needed; false when the file cannot be written.
    static bool SetString(
        RegistryRoot root, std::string_view key, std::string_view name, std::string_view value);
    static std::optional<std::string> GetString(
        RegistryRoot root, std::string_view key, std::string_view name);

    // A key exists while it or a key below it holds a value.
    static bool KeyExists(RegistryRoot root, std::string_view key);
    // Removes the key with its values and every key below it; false when there was no such key
    // or the file cannot be written.
    static bool DeleteKey(RegistryRoot root, std::string_view key);
};

// Many changes in one reading and one writing of the file, as registering a library's hundred
// interfaces needs. The same operations as Registry's; Commit writes (the destructor does too).
class RegistryEdit {
public:
    RegistryEdit();
    RegistryEdit(const RegistryEdit&) = delete;
    RegistryEdit& operator=(const RegistryEdit&) = delete;
    ~RegistryEdit();

    void SetString(
        RegistryRoot root, std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::string> GetString(
        RegistryRoot root, std::string_view key, std::string_view name);
    bool KeyExists(RegistryRoot root, std::string_view key);
    // False when there was no such key.
    bool DeleteKey(RegistryRoot root, std::string_view key);
    // False when the file cannot be written.
    bool Commit();

private:
    std::unique_ptr<QSettings> m_store;
};

} // namespace orbisk
