#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace orbisk {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// What saving the store's file came to.
enum class RegistrySave {
    Written,
    // Written, without the lines of the old file that could not be read (binary junk, a section
    // line without its ']'): they are gone.
    WrittenDroppingUnreadableLines,
    NotWritten,
};

// The engine's settings store in place of the system registry: keys below three roots (key
// paths separated by '\'), each holding named string values. Everything lives in one file of the
// user's own, so nothing outside it changes: $ORBISK_REGISTRY, else
// $XDG_CONFIG_HOME/orbisk/registry.ini, else ~/.config/orbisk/registry.ini. Any thread; every
// call reads or writes the file, so other processes see the change at once. Anything but a
// regular file in the file's place (a pipe, a device, a folder) is never read or replaced: the
// store is then empty and cannot be written.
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
    // Removes one value of a key.
    void DeleteValue(RegistryRoot root, std::string_view key, std::string_view name);
    RegistrySave Save();
    // False when the file cannot be written.
    bool Commit() { return Save() != RegistrySave::NotWritten; }

private:
    // Null while something other than a regular file stands in the file's place.
    std::unique_ptr<QSettings> m_store;
    bool m_changed = false;
};

} // namespace orbisk
