#include "platform/registry/Registry.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>
#include <fcntl.h>
#include <sys/stat.h>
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

// Opened without waiting: a pipe in the file's place would hold an ordinary open up until a
// writer came, for good. -1 unless the file is a regular one.
int OpenRegularFile(const QString& path)
{
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The store reads a regular file or nothing, never a pipe, a device or a folder. A path it cannot
// reach at all it finds empty by itself.
bool MayReadStoreFile(const QString& path)
{
    const int descriptor = OpenRegularFile(path);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) != 0;
}

std::optional<QByteArray> ReadStoreFile(const QString& path)
{
    const int descriptor = OpenRegularFile(path);
    if (descriptor < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return file.readAll();
}

// Read from a copy of their own: the store keeps what it read of a file for the next reader of
// the same file, and that reader hears nothing of the lines the first one met.
bool HasUnreadableLines(const QByteArray& bytes)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    QSettings reader(copy.fileName(), QSettings::IniFormat);
    (void)reader.allKeys();
    return reader.status() == QSettings::FormatError;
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
        // Opened to append, the file stays as it is; a pipe put in its place since is not waited
        // on.
        const int existing = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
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
{
    const QString path = QString::fromStdString(Registry::StorePath());
    if (MayReadStoreFile(path))
        m_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

RegistryEdit::~RegistryEdit() = default;

void RegistryEdit::SetString(
    RegistryRoot root, std::string_view key, std::string_view name, std::string_view value)
{
    if (!m_store)
        return;
    m_store->setValue(StoreKey(root, key, name), FromUtf8(value));
    m_changed = true;
}

std::optional<std::string> RegistryEdit::GetString(
    RegistryRoot root, std::string_view key, std::string_view name)
{
    if (!m_store)
        return std::nullopt;
    const QVariant value = m_store->value(StoreKey(root, key, name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool RegistryEdit::KeyExists(RegistryRoot root, std::string_view key)
{
    if (!m_store)
        return false;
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
    m_changed = true;
    return true;
}

void RegistryEdit::DeleteValue(RegistryRoot root, std::string_view key, std::string_view name)
{
    if (!m_store)
        return;
    m_store->remove(StoreKey(root, key, name));
    m_changed = true;
}

RegistrySave RegistryEdit::Save()
{
    if (!m_store)
        return RegistrySave::NotWritten;
    const QString path = m_store->fileName();
    if (!MayReadStoreFile(path))
        return RegistrySave::NotWritten;
    if (!m_changed)
        return RegistrySave::Written;
    const std::optional<QByteArray> before = ReadStoreFile(path);
    m_store->sync();
    bool written = false;
    switch (m_store->status()) {
    case QSettings::NoError:
        written = true;
        break;
    case QSettings::FormatError:
        // The complaint about the old file's lines hides whether the write failed; a write
        // replaced the bytes, which never keep a line that could not be read.
        written = ReadStoreFile(path) != before;
        break;
    case QSettings::AccessError:
        break;
    }
    if (!written)
        return RegistrySave::NotWritten;
    m_changed = false;
    return before && HasUnreadableLines(*before) ? RegistrySave::WrittenDroppingUnreadableLines
                                                 : RegistrySave::Written;
}

} // namespace orbisk
