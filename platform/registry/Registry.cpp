#include "platform/registry/Registry.h"

#include <QSettings>
#include <QString>

#include <cstdlib>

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

bool Registry::SetString(
    RegistryRoot root, std::string_view key, std::string_view name, std::string_view value)
{
    QSettings store(QString::fromStdString(StorePath()), QSettings::IniFormat);
    store.setValue(StoreKey(root, key, name), FromUtf8(value));
    store.sync();
    return store.status() == QSettings::NoError;
}

std::optional<std::string> Registry::GetString(
    RegistryRoot root, std::string_view key, std::string_view name)
{
    QSettings store(QString::fromStdString(StorePath()), QSettings::IniFormat);
    const QVariant value = store.value(StoreKey(root, key, name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool Registry::KeyExists(RegistryRoot root, std::string_view key)
{
    QSettings store(QString::fromStdString(StorePath()), QSettings::IniFormat);
    store.beginGroup(StoreGroup(root, key));
    return !store.allKeys().isEmpty();
}

bool Registry::DeleteKey(RegistryRoot root, std::string_view key)
{
    QSettings store(QString::fromStdString(StorePath()), QSettings::IniFormat);
    const QString group = StoreGroup(root, key);
    store.beginGroup(group);
    const bool exists = !store.allKeys().isEmpty();
    store.endGroup();
    if (!exists)
        return false;
    store.remove(group);
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace orbisk
