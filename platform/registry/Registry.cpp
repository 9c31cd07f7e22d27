#include "platform/registry/Registry.h"

#include <QSettings>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orbisk {

namespace {

QString RootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryRoot::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegistryRoot::ClassesRoot:
        break;
    }
    return QStringLiteral("HKEY_CLASSES_ROOT");
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString StoreGroup(RegistryRoot root, std::string_view key)
{
    QString path = RootName(root);
    const QString keyPath = FromUtf8(key);
    if (!keyPath.isEmpty())
        path += QLatin1Char('/') + QString(keyPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// The store's own key for a value. Registry paths separate keys with '\', the store with '/';
// a '/' inside a key name (a MIME type) nests one level deeper, the same way on every call.
QString StoreKey(RegistryRoot root, std::string_view key, std::string_view name)
{
    return StoreGroup(root, key) + QLatin1Char('/') + FromUtf8(name);
}

} // namespace

std::string Registry::StorePath()
{
    if (const char* path = std::getenv("ORBISK_REGISTRY"); path && *path)
        return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/orbisk/registry.ini";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/orbisk/registry.ini";
}

std::string Registry::WhyNotWritable()
{
    const std::filesystem::path file(StorePath());
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error.message();
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::is_directory(status))
        return std::strerror(EISDIR);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status))
            return "it is not a regular file";
        // Opened to append, the file stays as it is.
        const int existing = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (existing < 0)
            return std::strerror(errno);
        ::close(existing);
    }
    // The store writes a new file beside the old one and puts it in its place.
    std::string probe = (folder / ".registry-XXXXXX").string();
    const int created = ::mkstemp(probe.data());
    if (created < 0)
        return std::strerror(errno);
    ::close(created);
    ::unlink(probe.c_str());
    return {};
}

bool Registry::SetString(
    RegistryRoot root, std::string_view key, std::string_view name, std::string_view value)
{
    RegistryEdit edit;
    edit.SetString(root, key, name, value);
    return edit.Commit();
}

std::optional<std::string> Registry::GetString(
    RegistryRoot root, std::string_view key, std::string_view name)
{
    return RegistryEdit().GetString(root, key, name);
}

bool Registry::KeyExists(RegistryRoot root, std::string_view key)
{
    return RegistryEdit().KeyExists(root, key);
}

bool Registry::DeleteKey(RegistryRoot root, std::string_view key)
{
    RegistryEdit edit;
    return edit.DeleteKey(root, key) && edit.Commit();
}

RegistryEdit::RegistryEdit()
    : m_store(std::make_unique<QSettings>(
        QString::fromStdString(Registry::StorePath()), QSettings::IniFormat))
{
}

RegistryEdit::~RegistryEdit() = default;

void RegistryEdit::SetString(
    RegistryRoot root, std::string_view key, std::string_view name, std::string_view value)
{
    m_store->setValue(StoreKey(root, key, name), FromUtf8(value));
}

std::optional<std::string> RegistryEdit::GetString(
    RegistryRoot root, std::string_view key, std::string_view name)
{
    const QVariant value = m_store->value(StoreKey(root, key, name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool RegistryEdit::KeyExists(RegistryRoot root, std::string_view key)
{
    m_store->beginGroup(StoreGroup(root, key));
    const bool exists = !m_store->allKeys().isEmpty();
    m_store->endGroup();
    return exists;
}

bool RegistryEdit::DeleteKey(RegistryRoot root, std::string_view key)
{
    if (!KeyExists(root, key))
        return false;
    m_store->remove(StoreGroup(root, key));
    return true;
}

bool RegistryEdit::Commit()
{
    m_store->sync();
    return m_store->status() == QSettings::NoError;
}

} // namespace orbisk
