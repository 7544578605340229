#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files in folders that others may write into: the exchange folders, where a sender can put
// links and devices of its own. Every call here reaches the folder through the path the
// operator set (links in that path are the operator's) and the name inside it without ever
// following a link: a file is written under a fresh temporary name and renamed into place,
// replacing only a regular file; a file is moved by a rename that replaces nothing; a name is
// removed as it stands. Each change is durable when the call returns: the file's content,
// then the folder's entry (both folders for a move), so that a power cut neither brings back
// a file that was taken away nor loses an answer that was written.
//
// Temporary names start with a dot ("."), which the folder scan skips. Any thread may call
// these; nothing is shared between calls.
namespace safefile {

// A folder opened once, so that every step of a call works on the same folder whatever is
// renamed meanwhile. Opening follows links in path; sub() does not.
class Folder {
public:
    explicit Folder(const QString& path);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why it could not be opened (the system's words).
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    int fd() const { return m_fd; }

    // The folder name inside this one, made (mode 0750 before the umask) when missing; never
    // a link. Not open, with the reason in error(), when it is anything but a folder.
    Folder sub(const QString& name, bool create) const;

    // Makes the folder's entries durable (fsync of the folder).
    bool sync(QString* error) const;

private:
    Folder() = default;
    int m_fd = -1;
    QString m_path;
    QString m_error;
};

enum class EntryKind { Missing, File, Folder, Other };
// What the name is in the folder, a link counting as Other (it is never followed).
EntryKind entryKind(const Folder& folder, const QString& name);

// Writes a file into a folder piece by piece (a download): created under a temporary name,
// never visible under its own name until commit(). Destroyed without commit, the temporary
// file goes. One object per file, on one thread.
class Writer {
public:
    // mode: of the new file, before the umask.
    Writer(const QString& folder, QString name, int mode = 0666);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False with *error when the temporary file cannot be made or written.
    bool open(QString* error);
    bool write(const char* data, qsizetype size, QString* error);
    // Syncs the content, renames it to the name (replacing a regular file of that name, and
    // refusing a link, a folder or anything else there), syncs the folder.
    bool commit(QString* error);
    // commit(), but an entry of that name, of any kind, is kept: false with *exists set.
    bool commitNew(bool* exists, QString* error);
    qint64 written() const { return m_written; }

private:
    bool syncContent(QString* error);
    void discard();

    Folder m_folder;
    QString m_name;
    int m_mode;
    QString m_temporary;
    int m_fd = -1;
    qint64 m_written = 0;
};

// The whole content written as name in folder through a Writer. False with *error.
bool writeFile(const QString& folder, const QString& name, const QByteArray& content,
               QString* error);

// writeFile, but the file is made 0600 and only when the name is missing: an existing entry of
// any kind is kept and the call returns false with *exists set (a key that must never be
// replaced).
bool createFile(const QString& folder, const QString& name, const QByteArray& content, bool* exists,
                QString* error);

enum class Moved { Done, TargetExists, Failed };
// Moves the regular file name of one folder to target in another, replacing nothing: an
// entry of that name already there gives TargetExists and the source stays. On one file
// system a rename; across file systems a copy into a temporary name of the target folder,
// synced and linked in without replacing, then the source is removed. The source must be a
// regular file (a link is not moved: Failed). Both folders are synced before Done.
Moved moveFile(const Folder& from, const QString& name, const Folder& to, const QString& target,
               QString* error);

// Removes name from folder (a link itself, never what it points to) and syncs the folder.
// True when the name is gone, also when it was gone before.
bool removeFile(const Folder& folder, const QString& name, QString* error);

// The content of a regular file, read without following a link and never more than maxBytes.
struct Read {
    enum class Outcome { Done, Missing, NotRegular, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray content; // Done only
    qint64 size = 0;    // the file's size (TooLarge too)
    QString error;      // Failed only: the system's words
};
Read readFile(const Folder& folder, const QString& name, qint64 maxBytes);

// A path as folder and name: "/a/b/c.log" -> "/a/b", "c.log".
QString folderOf(const QString& path);
QString nameOf(const QString& path);

} // namespace safefile
