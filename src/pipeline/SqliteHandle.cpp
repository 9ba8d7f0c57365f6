#include "pipeline/SqliteHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unistd.h>

#include <sqlite3.h>

#include "model/VideoCached.h"
#include "pipeline/DownloadFolder.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Numbers.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"

namespace {

constexpr const char* kDatabaseFileName = "database.sqlite3";
constexpr const char* kCopiedFlag = "zavixDatabaseFlag";

constexpr const char* kCreateVideos =
    "CREATE TABLE IF NOT EXISTS VIDEOS (m3u8UrlMd5 CHAR(32) PRIMARY KEY,videoid CHAR(255),videoTitle CHAR(255),"
    "number CHAR(255),numberTitle VARCHAR(255),site VARCHAR(255),m3u8Url TEXT,playUrl TEXT,"
    "lastUpdateTime CHAR(255),status INTEGER);";
// A segment row belongs to one episode: two episodes whose playlists name the same addresses (a
// site serving one stream for several episodes) each keep their own rows.
constexpr const char* kCreateTsFiles =
    "CREATE TABLE IF NOT EXISTS TSFILES (tsUrlMd5 CHAR(32),m3u8UrlMd5 CHAR(32),tsUrl TEXT,"
    "tsFileSize INTEGER,startedTime CHAR(255),finishedTime CHAR(255),status INTEGER,"
    "PRIMARY KEY (m3u8UrlMd5, tsUrlMd5));";
// Every segment query but one selects by episode and status; without this the list of the
// downloads screen scans the whole table three times per row (100 episodes of 300 segments:
// 1.2 s instead of 22 ms).
constexpr const char* kCreateTsFilesIndex =
    "CREATE INDEX IF NOT EXISTS TSFILES_EPISODE ON TSFILES (m3u8UrlMd5, status);";

// The connection and the lock that keeps each operation's statements together. The connection is
// serialized on its own, but a transaction belongs to the connection, not the thread, so two
// threads must not run operations side by side.
std::recursive_mutex& databaseMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
sqlite3* gDatabase = nullptr;

using Lock = std::lock_guard<std::recursive_mutex>;

// Statements run for every stored segment (the row update and the transaction around it), each
// prepared once per connection instead of parsed on every commit. Finalized before the connection
// goes or changes.
std::unordered_map<std::string, sqlite3_stmt*>& preparedStatements() {
    static std::unordered_map<std::string, sqlite3_stmt*> statements;
    return statements;
}

// Nothing when the statement cannot be prepared (no connection).
sqlite3_stmt* preparedStatement(const char* sql) {
    auto& statements = preparedStatements();
    if (const auto it = statements.find(sql); it != statements.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    if (!gDatabase || sqlite3_prepare_v3(gDatabase, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
                          SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements.emplace(sql, statement);
    return statement;
}

void finalizePreparedStatements() {
    for (auto& [sql, statement] : preparedStatements()) sqlite3_finalize(statement);
    preparedStatements().clear();
}

// Runs a prepared statement that yields no rows and makes it ready for the next run.
bool runPrepared(const char* sql) {
    sqlite3_stmt* statement = preparedStatement(sql);
    if (!statement) return false;
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
}

// ---- record fields of whatever width the record gives them ----

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class F>
std::optional<std::string> textOf(const F& field) {
    if constexpr (IsOptional<F>::value) {
        return field;
    } else {
        return std::optional<std::string>(field);
    }
}

template <class F>
int64_t integerOf(const F& field) {
    if constexpr (IsOptional<F>::value) {
        return field ? integerOf(*field) : 0;
    } else if constexpr (std::is_same_v<F, nlohmann::json>) {
        if (field.is_number_float()) return base::Numbers::clamped<int64_t>(field.template get<double>());
        if (field.is_number_unsigned()) return base::Numbers::clamped<int64_t>(field.template get<uint64_t>());
        return field.is_number() ? field.template get<int64_t>() : 0;
    } else {
        return base::Numbers::clamped<int64_t>(field);
    }
}

template <class F>
void setText(F& field, std::string value) {
    field = std::move(value);
}

template <class F>
void setInteger(F& field, int64_t value) {
    if constexpr (IsOptional<F>::value) {
        field = static_cast<typename F::value_type>(value);
    } else if constexpr (std::is_same_v<F, nlohmann::json>) {
        field = value;
    } else {
        field = static_cast<F>(value);
    }
}

// ---- statements ----

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    // One of the connection's prepared statements, borrowed: left reset with no values bound.
    struct Prepared {};
    Statement(Prepared, const char* sql) : stmt_(preparedStatement(sql)), borrowed_(true) {}
    ~Statement() {
        if (!borrowed_) {
            sqlite3_finalize(stmt_);
        } else if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    void bind(int index, const std::optional<std::string>& text) {
        if (!stmt_) return;
        if (text) {
            sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void bind(int index, const std::string& text) { bind(index, std::optional<std::string>(text)); }
    void bind(int index, const char* text) { bind(index, std::optional<std::string>(text)); }
    void bind(int index, int64_t value) {
        if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    }
    void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
    // A status given as text ("0", "1"): bound as the integer it spells, else as the text.
    void bindStatus(int index, const std::string& status) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(status.c_str(), &end, 10);
        if (!status.empty() && end && *end == '\0' && errno == 0) {
            bind(index, static_cast<int64_t>(value));
        } else {
            bind(index, status);
        }
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
    // Runs a statement that yields no rows; true when it finished.
    bool run() { return step() == SQLITE_DONE; }
    void clearAndReset() {
        if (!stmt_) return;
        sqlite3_clear_bindings(stmt_);
        sqlite3_reset(stmt_);
    }

    std::string text(int column) const {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        const int n = sqlite3_column_bytes(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool borrowed_ = false;
};

// BEGIN IMMEDIATE ... COMMIT; anything not committed is rolled back when it goes out of scope.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { begun_ = db_ && runPrepared("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (begun_) runPrepared("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return begun_; }
    bool commit() {
        if (!begun_) return false;
        const bool committed = runPrepared("COMMIT");
        if (committed) begun_ = false;
        return committed;
    }

private:
    sqlite3* db_;
    bool begun_ = false;
};

// Runs the statements of one write operation together: all of them take effect or none does.
template <class Body>
bool inTransaction(Body&& body) {
    Transaction transaction(gDatabase);
    if (!transaction.ok()) return false;
    return body() && transaction.commit();
}

// A write that must change a row to count as done.
bool changedRows() { return gDatabase && sqlite3_changes(gDatabase) > 0; }

// The moment as "yyyy-MM-dd HH:mm:ss +0000" in UTC.
std::string nowText() {
    const std::time_t seconds = static_cast<std::time_t>(base::Clock::now());
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buffer;
}

// A single integer read by a query, or none when the query fails or gives no row.
std::optional<int64_t> countQuery(const char* sql, const std::string& key, const std::optional<std::string>& status) {
    Statement statement(gDatabase, sql);
    if (!statement.ok()) return std::nullopt;
    statement.bind(1, key);
    if (status) statement.bindStatus(2, *status);
    if (statement.step() != SQLITE_ROW) return std::nullopt;
    return statement.integer(0);
}

struct SizeSum {
    int64_t sum = 0;
    int64_t rows = 0;
};

std::optional<SizeSum> sizeSum(const std::string& key, const std::string& status) {
    Statement statement(gDatabase, "SELECT tsFileSize FROM TSFILES WHERE m3u8UrlMd5=? AND status=?");
    if (!statement.ok()) return std::nullopt;
    statement.bind(1, key);
    statement.bindStatus(2, status);
    SizeSum result;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        result.sum += statement.integer(0);
        ++result.rows;
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    return result;
}

SqliteHandle::EpisodeSizes episodeSizesUnlocked(const std::string& key, const SqliteHandle::UnrecordedBytes& running) {
    const int64_t pending =
        countQuery("SELECT COUNT(1) AS count FROM TSFILES WHERE m3u8UrlMd5=? AND status=0", key, std::nullopt)
            .value_or(0);
    const SizeSum stored = sizeSum(key, "1").value_or(SizeSum{});
    return SqliteHandle::episodeSizes(stored.sum, stored.rows, pending, running);
}

int64_t videoFileSizeUnlocked(const std::string& key) { return episodeSizesUnlocked(key, {}).total; }

int64_t videoFileCompletedSizeUnlocked(const std::string& key, const std::string& status) {
    return sizeSum(key, status).value_or(SizeSum{}).sum;
}

bool hasColumn(const char* table, const char* column) {
    Statement statement(gDatabase, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (statement.step() == SQLITE_ROW) {
        if (statement.text(1) == column) return true;
    }
    return false;
}

// Databases of earlier versions created TSFILES as
//   CREATE TABLE IF NOT EXISTS TSFILES (tsUrlMd5 CHAR(32) PRIMARY KEY,m3u8UrlMd5 CHAR(32),tsUrl TEXT,
//   tsFileSize INTEGER,startedTime CHAR(255),finishedTime CHAR(255),status INTEGER);
// keyed by the segment alone, so a second episode naming the same address took the first one's
// row. Such a table is rebuilt under the per-episode key, rows and their stored order kept, in one
// transaction: a failure leaves the old table as it was.
bool tsFilesKeyedBySegmentAlone() {
    Statement statement(gDatabase, "PRAGMA table_info(TSFILES)");
    while (statement.step() == SQLITE_ROW) {
        if (statement.text(1) == "m3u8UrlMd5") return statement.integer(5) == 0;
    }
    return false;
}

void rekeyTsFiles() {
    const auto exec = [](const std::string& sql) {
        if (sqlite3_exec(gDatabase, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        base::log("SqliteHandle: segment rows not rekeyed: %s", sqlite3_errmsg(gDatabase));
        return false;
    };
    std::string create = kCreateTsFiles;
    create.replace(create.find("TSFILES"), 7, "TSFILES_REKEYED");
    inTransaction([&] {
        return exec("DROP TABLE IF EXISTS TSFILES_REKEYED") && exec(create) &&
               exec("INSERT INTO TSFILES_REKEYED (rowid,tsUrlMd5,m3u8UrlMd5,tsUrl,tsFileSize,startedTime,"
                    "finishedTime,status) SELECT rowid,tsUrlMd5,m3u8UrlMd5,tsUrl,tsFileSize,startedTime,"
                    "finishedTime,status FROM TSFILES ORDER BY rowid") &&
               exec("DROP TABLE TSFILES") && exec("ALTER TABLE TSFILES_REKEYED RENAME TO TSFILES") &&
               exec(kCreateTsFilesIndex);
    });
}

// Copies a file to a target that must not exist yet; the target appears whole or not at all.
bool copyWithoutReplacing(const std::string& from, const std::string& to) {
    if (base::Files::exists(to)) return false;
    const std::string temp = to + ".copy-" + std::to_string(::getpid());
    if (!base::Files::copy(from, temp)) {
        base::Files::remove(temp);
        return false;
    }
    // link() refuses an existing target, so a copy that appeared meanwhile is kept.
    if (::link(temp.c_str(), to.c_str()) == 0) {
        base::Files::remove(temp);
        return true;
    }
    // A file system without hard links: a plain rename, still never over an existing copy.
    const bool moved = errno != EEXIST && !base::Files::exists(to) && base::Files::move(temp, to);
    if (!moved) base::Files::remove(temp);
    return moved;
}

}  // namespace

// ---- start-up ----

void SqliteHandle::zvxDatabaseFileHandle() {
    const std::string cached = base::Sandbox::caches() + "/" + kDatabaseFileName;
    auto& defaults = base::UserDefaults::standard();
    if (!base::Files::exists(cached) || defaults.boolForKey(kCopiedFlag)) return;
    const std::string target = dataFilePath();
    copyWithoutReplacing(cached, target);
    // The flag is set only once the Documents copy is there, so a failed copy is tried again at
    // the next start instead of leaving the older rows behind for good.
    if (base::Files::exists(target)) {
        defaults.setBool(kCopiedFlag, true);
        defaults.synchronize();
    }
}

void SqliteHandle::initDatabase() {
    Lock lock(databaseMutex());
    const std::string path = dataFilePath();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_AUTOPROXY | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        base::log("SqliteHandle: cannot open %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        db = nullptr;
    }
    setDatabase(db);
    if (!db) return;
    sqlite3_busy_timeout(db, 5000);
    // A commit per stored segment: with the write-ahead log and normal sync a commit costs about a
    // millisecond instead of two full syncs. A crash still leaves the database consistent; a power
    // loss may only forget the last segments, which a resume fetches again.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);

    sqlite3_exec(db, kCreateVideos, nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreateTsFiles, nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreateTsFilesIndex, nullptr, nullptr, nullptr);
    if (tsFilesKeyedBySegmentAlone()) rekeyTsFiles();

    {
        Statement check(db,
                        "SELECT COUNT(*) FROM sqlite_master where type='table' and name='VIDEOS' and sql like "
                        "'%VIDEO_IS_MP4%'");
        if (check.step() == SQLITE_ROW && check.integer(0) > 0) return;
    }
    // Each column is added only when it is missing, so a table that already has one of them still
    // gets the other.
    inTransaction([&] {
        if (!hasColumn("VIDEOS", "VIDEO_IS_MP4") &&
            sqlite3_exec(db, "ALTER TABLE `VIDEOS` ADD `VIDEO_IS_MP4` INTEGER;", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
            return false;
        }
        if (!hasColumn("VIDEOS", "VIDEO_SIZE") &&
            sqlite3_exec(db, "ALTER TABLE `VIDEOS` ADD `VIDEO_SIZE` INTEGER;", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
            return false;
        }
        return true;
    });
}

// ---- episode rows ----

std::shared_ptr<VideoCached> SqliteHandle::selectCachedByM3u8Md5(const std::string& m3u8Md5) {
    return selectCachedByM3u8Md5(DownloadKey::stored(m3u8Md5));
}

std::shared_ptr<VideoCached> SqliteHandle::selectCachedByM3u8Md5(const DownloadKey& key) {
    Lock lock(databaseMutex());
    Statement statement(gDatabase,
                        "SELECT videoid,videoTitle,number,numberTitle,site,m3u8Url,playUrl,status,VIDEO_IS_MP4,"
                        "VIDEO_SIZE FROM VIDEOS WHERE m3u8UrlMd5=?");
    statement.bind(1, key.text());
    if (statement.step() != SQLITE_ROW) return nullptr;
    auto video = std::make_shared<VideoCached>();
    setText(video->videoid, statement.text(0));
    setText(video->videoTitle, statement.text(1));
    setText(video->number, statement.text(2));
    setText(video->numberTitle, statement.text(3));
    setText(video->site, statement.text(4));
    setText(video->m3u8Url, statement.text(5));
    setText(video->playUrl, statement.text(6));
    setInteger(video->status, statement.integer(7));
    video->isMp4 = statement.integer(8) != 0;
    setInteger(video->filesize, statement.integer(9));
    return video;
}

bool SqliteHandle::cachedVideo(const VideoCached& video) {
    Lock lock(databaseMutex());
    Statement statement(gDatabase,
                        "INSERT OR REPLACE INTO VIDEOS (m3u8UrlMd5, videoid,videoTitle,number,numberTitle,site,"
                        "m3u8Url,playUrl,lastUpdateTime,status,VIDEO_IS_MP4,VIDEO_SIZE) VALUES (?, ?, ?, ?, ?, ?, "
                        "?, ?, ?, ?, ?, ?);");
    const auto videoid = textOf(video.videoid);
    const auto site = textOf(video.site);
    const auto number = textOf(video.number);
    statement.bind(1, DownloadKey::of(EpisodeId{.site = site.value_or(""),
                                                .videoid = videoid.value_or(""),
                                                .number = number.value_or("")})
                          .text());
    statement.bind(2, videoid);
    statement.bind(3, textOf(video.videoTitle));
    statement.bind(4, number);
    statement.bind(5, textOf(video.numberTitle));
    statement.bind(6, site);
    statement.bind(7, textOf(video.m3u8Url));
    statement.bind(8, textOf(video.playUrl));
    statement.bind(9, nowText());
    statement.bind(10, 0);
    statement.bind(11, video.isMp4 ? 1 : 0);
    statement.bind(12, integerOf(video.filesize));
    return statement.run();
}

bool SqliteHandle::updateVideos(const std::string& m3u8Md5) { return updateVideos(DownloadKey::stored(m3u8Md5)); }

bool SqliteHandle::updateVideos(const DownloadKey& key) {
    Lock lock(databaseMutex());
    Statement statement(gDatabase, "UPDATE VIDEOS SET status=1,lastUpdateTime=? WHERE m3u8UrlMd5=?");
    statement.bind(1, nowText());
    statement.bind(2, key.text());
    return statement.run() && changedRows();
}

void SqliteHandle::completedBySite(const std::string& site, const std::string& videoid, const std::string& number) {
    completedBySite(DownloadKey::of(EpisodeId{.site = site, .videoid = videoid, .number = number}));
}

bool SqliteHandle::completedBySite(const DownloadKey& episode) {
    Lock lock(databaseMutex());
    const std::string& key = episode.text();
    return inTransaction([&] {
        Statement pending(gDatabase, "DELETE FROM TSFILES WHERE m3u8UrlMd5=? AND status=0");
        pending.bind(1, key);
        if (!pending.run()) return false;
        Statement finish(gDatabase, "UPDATE VIDEOS SET status=1,lastUpdateTime=? WHERE m3u8UrlMd5=?");
        finish.bind(1, nowText());
        finish.bind(2, key);
        return finish.run();
    });
}

void SqliteHandle::completedMp4(const std::string& m3u8Md5, int64_t fileSize) {
    completedMp4(DownloadKey::stored(m3u8Md5), fileSize);
}

bool SqliteHandle::completedMp4(const DownloadKey& key, int64_t fileSize) {
    Lock lock(databaseMutex());
    const std::string now = nowText();
    const std::string& m3u8Md5 = key.text();
    return inTransaction([&] {
        Statement video(gDatabase, "UPDATE VIDEOS SET status=1,lastUpdateTime=?,VIDEO_SIZE=? WHERE m3u8UrlMd5=?");
        video.bind(1, now);
        video.bind(2, fileSize);
        video.bind(3, m3u8Md5);
        if (!video.run()) return false;
        Statement file(gDatabase, "UPDATE TSFILES SET status=1,finishedTime=? WHERE m3u8UrlMd5=?");
        file.bind(1, now);
        file.bind(2, m3u8Md5);
        return file.run();
    });
}

void SqliteHandle::removeVideoBySite(const std::string& site, const std::string& videoid, const std::string& number) {
    removeVideoBySite(DownloadKey::of(EpisodeId{.site = site, .videoid = videoid, .number = number}));
}

bool SqliteHandle::removeVideoBySite(const DownloadKey& episode) {
    Lock lock(databaseMutex());
    const std::string& key = episode.text();
    return inTransaction([&] {
        Statement segments(gDatabase, "DELETE FROM TSFILES WHERE m3u8UrlMd5=?");
        segments.bind(1, key);
        if (!segments.run()) return false;
        Statement video(gDatabase, "DELETE FROM VIDEOS WHERE m3u8UrlMd5=?");
        video.bind(1, key);
        return video.run();
    });
}

// ---- segment rows ----

bool SqliteHandle::cachedTs(const std::vector<std::string>& tsUrls, const std::string& m3u8Md5) {
    return cachedTs(tsUrls, DownloadKey::stored(m3u8Md5));
}

bool SqliteHandle::cachedTs(const std::vector<std::string>& tsUrls, const DownloadKey& key) {
    Lock lock(databaseMutex());
    const std::string& m3u8Md5 = key.text();
    return inTransaction([&] {
        Statement insert(gDatabase,
                         "INSERT OR REPLACE INTO TSFILES (tsUrlMd5, m3u8UrlMd5,tsUrl,tsFileSize,startedTime,"
                         "finishedTime,status) VALUES (?, ?, ?, ?, ?, ?, ?);");
        if (!insert.ok()) return false;
        for (const std::string& url : tsUrls) {
            insert.bind(1, SegmentHash::ofAddress(url).text());
            insert.bind(2, m3u8Md5);
            insert.bind(3, url);
            insert.bind(4, 0);
            insert.bind(5, nowText());
            insert.bind(6, "");
            insert.bind(7, 0);
            if (!insert.run()) return false;
            insert.clearAndReset();
        }
        return true;
    });
}

nlohmann::json SqliteHandle::tsByM3u8Md5(const std::string& m3u8Md5) {
    return tsByM3u8Md5(DownloadKey::stored(m3u8Md5));
}

nlohmann::json SqliteHandle::tsByM3u8Md5(const DownloadKey& key) {
    Lock lock(databaseMutex());
    nlohmann::json rows = nlohmann::json::array();
    // Rows come back in the order they were stored (a replaced row counts as stored anew).
    Statement statement(gDatabase, "SELECT tsUrl,status FROM TSFILES WHERE m3u8UrlMd5=? ORDER BY rowid");
    statement.bind(1, key.text());
    while (statement.step() == SQLITE_ROW) {
        rows.push_back({{"url", statement.text(0)}, {"status", statement.integer(1)}});
    }
    return rows;
}

bool SqliteHandle::updateTs(const DownloadKey& key, const SegmentHash& segment, int64_t contentLength) {
    return updateTs(key, {{segment, contentLength}});
}

bool SqliteHandle::updateTs(const DownloadKey& key, const std::vector<std::pair<SegmentHash, int64_t>>& segments) {
    if (segments.empty()) return true;
    Lock lock(databaseMutex());
    const std::string now = nowText();
    return inTransaction([&] {
        Statement statement(Statement::Prepared{},
                            "UPDATE TSFILES SET status=1,finishedTime=?,tsFileSize=? WHERE m3u8UrlMd5=? AND tsUrlMd5=?");
        for (const auto& [segment, size] : segments) {
            statement.bind(1, now);
            statement.bind(2, size);
            statement.bind(3, key.text());
            statement.bind(4, segment.text());
            if (!statement.run() || !changedRows()) return false;
            statement.clearAndReset();
        }
        return true;
    });
}

int64_t SqliteHandle::tsCountByStatus(const std::string& status, const std::string& videoId, const std::string& site,
                                      const std::string& number) {
    return tsCountByStatus(status, DownloadKey::of(EpisodeId{.site = site, .videoid = videoId, .number = number}));
}

int64_t SqliteHandle::tsCountByStatus(const std::string& status, const DownloadKey& key) {
    Lock lock(databaseMutex());
    return countQuery("SELECT COUNT(*) AS count FROM TSFILES WHERE m3u8UrlMd5=? AND status=?", key.text(), status)
        .value_or(0);
}

bool SqliteHandle::completedByVideo(const std::string& videoId, const std::string& site, const std::string& number) {
    return completedByVideo(DownloadKey::of(EpisodeId{.site = site, .videoid = videoId, .number = number}));
}

bool SqliteHandle::completedByVideo(const DownloadKey& key) {
    Lock lock(databaseMutex());
    const auto pending = countQuery("SELECT COUNT(*) AS count FROM TSFILES WHERE m3u8UrlMd5=? AND status=0",
                                    key.text(), std::nullopt);
    // A query that fails says nothing about the episode; it must not pass for complete.
    return pending.has_value() && *pending == 0;
}

// ---- sizes and lists ----

int64_t SqliteHandle::videoFileSize(const std::string& m3u8Md5) {
    Lock lock(databaseMutex());
    return videoFileSizeUnlocked(m3u8Md5);
}

int64_t SqliteHandle::videoFileCompletedSize(const std::string& m3u8Md5, const std::string& status) {
    Lock lock(databaseMutex());
    return videoFileCompletedSizeUnlocked(m3u8Md5, status);
}

SqliteHandle::EpisodeSizes SqliteHandle::episodeSizes(int64_t storedBytes, int64_t storedRows, int64_t pendingRows,
                                                      const UnrecordedBytes& running) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    auto positive = [](int64_t n) { return std::max<int64_t>(n, 0); };
    auto add = [&](int64_t a, int64_t b) {
        a = positive(a);
        b = positive(b);
        return a > kMax - b ? kMax : a + b;
    };
    auto times = [&](int64_t a, int64_t b) {
        a = positive(a);
        b = positive(b);
        return a != 0 && b > kMax / a ? kMax : a * b;
    };
    const int64_t knownBytes = add(storedBytes, running.wholeBytes);
    const int64_t knownRows = add(storedRows, running.wholeSegments);
    const int64_t average = knownRows > 0 ? knownBytes / knownRows : 0;
    // The rows of whole and in-flight segments are still pending in the table.
    const int64_t otherPending =
        positive(positive(pendingRows) - positive(running.wholeSegments) - (running.inFlight ? 1 : 0));
    EpisodeSizes sizes;
    sizes.completed = add(knownBytes, running.inFlight ? running.partialBytes : 0);
    sizes.total = add(knownBytes, times(average, otherPending));
    if (running.inFlight) {
        const int64_t partial = positive(running.partialBytes);
        const int64_t whole = running.expectedBytes >= partial ? running.expectedBytes : std::max(average, partial);
        sizes.total = add(sizes.total, whole);
    }
    sizes.total = std::max(sizes.total, sizes.completed);
    return sizes;
}

SqliteHandle::DownloadList SqliteHandle::allDownloadVideos(bool completed,
                                                           const std::map<std::string, UnrecordedBytes>& running) {
    Lock lock(databaseMutex());
    DownloadList list;
    Statement statement(gDatabase,
                        "SELECT m3u8UrlMd5,videoid,number,numberTitle,site,m3u8Url,playUrl,lastUpdateTime,status,"
                        "videoTitle,VIDEO_IS_MP4,VIDEO_SIZE FROM VIDEOS WHERE status=? ORDER BY lastUpdateTime DESC");
    statement.bind(1, completed ? 1 : 0);
    while (statement.step() == SQLITE_ROW) {
        auto video = std::make_shared<VideoCached>();
        const std::string key = statement.text(0);
        const std::string videoid = statement.text(1);
        const std::string number = statement.text(2);
        const std::string site = statement.text(4);
        const bool isMp4 = statement.integer(10) != 0;
        int64_t filesize = 0;
        int64_t completedsize = 0;
        if (isMp4) {
            filesize = statement.integer(11);
            completedsize = DownloadFolder::mp4CompletedSize(site, videoid, number, completed);
        } else {
            const auto it = running.find(key);
            const auto sizes = episodeSizesUnlocked(key, it == running.end() ? UnrecordedBytes{} : it->second);
            filesize = sizes.total;
            completedsize = sizes.completed;
        }
        setText(video->m3u8UrlMd5, key);
        setText(video->videoid, videoid);
        setText(video->videoTitle, statement.text(9));
        setText(video->number, number);
        setText(video->numberTitle, statement.text(3));
        setText(video->site, site);
        setText(video->m3u8Url, statement.text(5));
        setText(video->playUrl, statement.text(6));
        setText(video->lastUpdateTime, statement.text(7));
        setInteger(video->status, statement.integer(8));
        setInteger(video->filesize, filesize);
        setInteger(video->completedsize, completedsize);
        video->isDownloading = !completed;
        video->completed = completed;
        video->isMp4 = isMp4;
        list.videofilesize += completedsize / 1024;
        list.videos.push_back(std::move(video));
    }
    list.videocount = static_cast<int64_t>(list.videos.size());
    return list;
}

// ---- connection ----

std::string SqliteHandle::dataFilePath() { return base::Sandbox::documents() + "/" + kDatabaseFileName; }

sqlite3* SqliteHandle::database() {
    Lock lock(databaseMutex());
    return gDatabase;
}

void SqliteHandle::setDatabase(sqlite3* database) {
    Lock lock(databaseMutex());
    if (gDatabase != database) finalizePreparedStatements();
    if (gDatabase && gDatabase != database) sqlite3_close_v2(gDatabase);
    gDatabase = database;
}

void SqliteHandle::closeDatabaseForTesting() { setDatabase(nullptr); }
