// The download database against a real SQLite file in a temporary sandbox.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "model/VideoCached.h"
#include "net/NSString_MD5.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "support/TestSandbox.h"

namespace {

// Every timestamp expected below is this instant plus the seconds passed to advanceFixed, written
// as "YYYY-MM-DD HH:MM:SS +0000"; for example, 61 seconds later reads 22:14:21.
constexpr double kStart = 1700000000.0;  // 2023-11-14 22:13:20 UTC

std::string keyOf(const std::string& videoid, const std::string& site, const std::string& number) {
    // This is the key the tests expect SqliteHandle to store an episode under: the MD5 of videoid,
    // site and number joined by underscores. For example, keyOf("7", "a.com", "1") hashes the text
    // "7_a.com_1".
    return MD5Hash(videoid + "_" + site + "_" + number);
}

VideoCached episode(const std::string& videoid, const std::string& site, const std::string& number,
                    bool isMp4 = false, double filesize = 0) {
    // Every text field is derived from the three ids, so an assertion can predict each stored
    // column from the arguments alone.
    VideoCached video;
    video.videoid = videoid;
    video.videoTitle = "标题" + videoid;
    video.number = number;
    video.numberTitle = "第" + number + "集";
    video.site = site;
    video.m3u8Url = "http://127.0.0.1/" + videoid + "/" + number + (isMp4 ? ".mp4" : "/index.m3u8");
    video.playUrl = "http://127.0.0.1/page/" + videoid;
    // This is set to something other than keyOf(...), so a test can show that rows land under the
    // computed key and not under this field.
    video.m3u8UrlMd5 = "not-the-key";
    video.isMp4 = isMp4;
    // With no size given, filesize stays unset rather than 0, which lets the migration tests read
    // a missing VIDEO_SIZE back as no size.
    if (filesize > 0) video.filesize = filesize;
    return video;
}

// Marks the episode's row of the address stored.
bool store(const std::string& key, const std::string& url, int64_t size) {
    // The result is what updateTs reports. The tests expect false both when the episode has no row
    // for this address and when a trigger refuses the update.
    return SqliteHandle::updateTs(DownloadKey::stored(key), SegmentHash::ofAddress(url), size);
}

std::vector<std::string> segmentUrls(const std::string& prefix, int count) {
    std::vector<std::string> urls;
    // Each prefix yields its own addresses seg0 … seg(count-1). Episodes share addresses only when
    // a test reuses one returned list.
    for (int i = 0; i < count; ++i) urls.push_back("http://127.0.0.1/" + prefix + "/seg" + std::to_string(i) + ".ts");
    return urls;
}

// A second connection of the test's own, to look at and tamper with the file directly.
class RawDatabase {
public:
    // sqlite3_open creates the file when it is absent, which lets the Caches and old-schema tests
    // build a database by hand.
    explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    // Closing releases the file, so a temporary from raw() is gone by the end of its statement,
    // before SqliteHandle writes again.
    ~RawDatabase() { sqlite3_close(db_); }
    // Copying would close one handle twice. Returning by value from raw() still works because
    // C++17 elides the prvalue copy.
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;
    // This is true only for SQLITE_OK. A string holding several statements runs them in order and
    // stops at the first that fails.
    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The first column of every row, as text ("" for NULL).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        // A statement that cannot be prepared, such as one naming a dropped table, yields the
        // single row "<error>", which no expectation matches.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"<error>"};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            // SQLite returns integers as their decimal text, so counts compare as "3". A NULL
            // becomes "" instead of being skipped, so row positions still line up.
            out.push_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::string one(const std::string& sql) {
        auto rows = column(sql);
        return rows.empty() ? "<none>" : rows.front();
    }
    std::vector<std::string> columnNames(const std::string& table) { return columnOf("PRAGMA table_info(" + table + ")", 1); }

private:
    std::vector<std::string> columnOf(const std::string& sql, int index) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, index)));
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3* db_ = nullptr;
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
    // This is a linear search, which is enough for the dozen column names it is used on.
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The sandbox member is built before SetUp and destroyed after TearDown. So each test gets an
// empty sandbox, and the database connection is closed before that sandbox goes away.
class SqliteHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is fixed before anything writes a row, so every stored time is predictable.
        base::Clock::setFixedNow(kStart);
        // The one-time copy from Caches runs before the open, as it must for a copied file to be
        // the one initDatabase opens. SqliteCopy.CopiedDatabaseIsOpenedWithItsRows checks exactly
        // this.
        SqliteHandle::zvxDatabaseFileHandle();
        SqliteHandle::initDatabase();
        relaxSync();
    }
    void TearDown() override {
        // The connection closes before the sandbox is removed. Unfixing the clock afterwards means
        // no later test inherits the frozen time.
        SqliteHandle::closeDatabaseForTesting();
        base::Clock::setFixedNow(std::nullopt);
    }
    void reopen() {
        SqliteHandle::closeDatabaseForTesting();
        SqliteHandle::initDatabase();
        relaxSync();
    }
    // Tests need no durability across power loss; without it every commit waits for the disk.
    static void relaxSync() {
        // When the open failed, database() is null and nothing is run.
        if (sqlite3* db = SqliteHandle::database()) sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    // Each call opens a new connection to the file SqliteHandle uses, so what it reads includes
    // everything SqliteHandle has committed.
    RawDatabase raw() { return RawDatabase(SqliteHandle::dataFilePath()); }

    testing_support::TestSandbox sandbox_;
};

// ---- open, create, migrate ----

TEST_F(SqliteHandleTest, FreshDatabaseGetsBothTablesAndTheMigratedColumns) {
    EXPECT_EQ(SqliteHandle::dataFilePath(), base::Sandbox::documents() + "/database.sqlite3");
    ASSERT_NE(SqliteHandle::database(), nullptr);
    auto db = raw();
    const auto videos = db.columnNames("VIDEOS");
    // The ten base columns come first, then VIDEO_IS_MP4 and VIDEO_SIZE, because ALTER TABLE ADD
    // always appends a column at the end.
    EXPECT_EQ(videos, (std::vector<std::string>{"m3u8UrlMd5", "videoid", "videoTitle", "number", "numberTitle", "site",
                                                "m3u8Url", "playUrl", "lastUpdateTime", "status", "VIDEO_IS_MP4",
                                                "VIDEO_SIZE"}));
    EXPECT_EQ(db.columnNames("TSFILES"), (std::vector<std::string>{"tsUrlMd5", "m3u8UrlMd5", "tsUrl", "tsFileSize",
                                                                   "startedTime", "finishedTime", "status"}));
}

TEST_F(SqliteHandleTest, SecondStartAltersNothing) {
    // The stored CREATE text changes whenever ALTER TABLE ADD runs. An unchanged text therefore
    // shows that the second initDatabase added nothing.
    const std::string before = raw().one("SELECT sql FROM sqlite_master WHERE name='VIDEOS'");
    reopen();
    EXPECT_EQ(raw().one("SELECT sql FROM sqlite_master WHERE name='VIDEOS'"), before);
    // This is the ten base columns plus the two added ones.
    EXPECT_EQ(raw().columnNames("VIDEOS").size(), 12u);
}

// VIDEOS here has only its ten base columns and there is no TSFILES. initDatabase is expected to
// add both columns, create TSFILES and its index, and still read the existing row.
TEST_F(SqliteHandleTest, OldSchemaIsMigratedAndKeepsItsRows) {
    SqliteHandle::closeDatabaseForTesting();
    // Closing first and deleting the file lets the raw connection build a new file, instead of
    // editing the one SetUp created.
    base::Files::remove(SqliteHandle::dataFilePath());
    {
        // The braces close this connection before initDatabase opens the file.
        auto db = raw();
        ASSERT_TRUE(db.exec(
            "CREATE TABLE VIDEOS (m3u8UrlMd5 CHAR(32) PRIMARY KEY,videoid CHAR(255),videoTitle CHAR(255),number "
            "CHAR(255),numberTitle VARCHAR(255),site VARCHAR(255),m3u8Url TEXT,playUrl TEXT,lastUpdateTime "
            "CHAR(255),status INTEGER);"));
        ASSERT_TRUE(db.exec("INSERT INTO VIDEOS VALUES ('" + keyOf("7", "a.com", "1") +
                            "','7','老片','1','第1集','a.com','http://127.0.0.1/7.m3u8','http://127.0.0.1/p',"
                            "'2015-01-01 00:00:00 +0000',1)"));
    }
    SqliteHandle::initDatabase();

    auto db = raw();
    EXPECT_TRUE(contains(db.columnNames("VIDEOS"), "VIDEO_IS_MP4"));
    EXPECT_TRUE(contains(db.columnNames("VIDEOS"), "VIDEO_SIZE"));
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM sqlite_master WHERE name='TSFILES'"), "1");
    EXPECT_EQ(db.one("SELECT tbl_name FROM sqlite_master WHERE type='index' AND name='TSFILES_EPISODE'"), "TSFILES");

    auto video = SqliteHandle::selectCachedByM3u8Md5(keyOf("7", "a.com", "1"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoTitle, "老片");
    // status is read back as a double. The added columns are NULL in this row, and they come back
    // as not-mp4 and a size of 0.
    EXPECT_EQ(video->status, 1.0);
    EXPECT_FALSE(video->isMp4);
    EXPECT_EQ(video->filesize.value_or(0), 0.0);
}

// A database of the version whose segment rows were keyed by the address alone.
class SqliteRekeyTest : public SqliteHandleTest {
protected:
    // This builds a file whose TSFILES key is tsUrlMd5 alone. It holds two episodes, "done"
    // (status 1) and "half" (status 0), and seven segment rows. Any `extra` SQL runs last, so a
    // test can add a schema object that the rekey will meet.
    void writeOldDatabase(const std::string& extra = "") {
        SqliteHandle::closeDatabaseForTesting();
        base::Files::remove(SqliteHandle::dataFilePath());
        auto db = raw();
        ASSERT_TRUE(db.exec(
            "CREATE TABLE IF NOT EXISTS VIDEOS (m3u8UrlMd5 CHAR(32) PRIMARY KEY,videoid CHAR(255),videoTitle "
            "CHAR(255),number CHAR(255),numberTitle VARCHAR(255),site VARCHAR(255),m3u8Url TEXT,playUrl TEXT,"
            "lastUpdateTime CHAR(255),status INTEGER);"
            "ALTER TABLE `VIDEOS` ADD `VIDEO_IS_MP4` INTEGER; ALTER TABLE `VIDEOS` ADD `VIDEO_SIZE` INTEGER;"
            "CREATE TABLE IF NOT EXISTS TSFILES (tsUrlMd5 CHAR(32) PRIMARY KEY,m3u8UrlMd5 CHAR(32),tsUrl TEXT,"
            "tsFileSize INTEGER,startedTime CHAR(255),finishedTime CHAR(255),status INTEGER);"
            "CREATE INDEX IF NOT EXISTS TSFILES_EPISODE ON TSFILES (m3u8UrlMd5, status);"));
        // Each episode's status is also the last digit of its lastUpdateTime, so "done" gets :01
        // and "half" gets :00. Both get 0 for VIDEO_IS_MP4 and VIDEO_SIZE.
        for (const auto& [id, status] : {std::pair{"done", 1}, std::pair{"half", 0}}) {
            ASSERT_TRUE(db.exec("INSERT INTO VIDEOS VALUES ('" + keyOf(id, "a.com", "1") + "','" + id +
                                "','片','1','第1集','a.com','http://127.0.0.1/" + id +
                                ".m3u8','http://127.0.0.1/p','2020-01-01 00:00:0" + std::to_string(status) +
                                " +0000'," + std::to_string(status) + ",0,0)"));
        }
        // The two episodes' rows interleave in stored order; sizes past 32 bits stay exact.
        const auto done = segmentUrls("done", 3);
        const auto half = segmentUrls("half", 4);
        // "done" has three stored rows totalling 5,000,000,300 bytes. "half" has two stored rows
        // (300 + 500) and two pending rows of size 0.
        const std::vector<std::tuple<std::string, std::string, int64_t, int>> rows = {
            {"done", done[0], 5'000'000'000LL, 1}, {"half", half[0], 300, 1}, {"done", done[1], 200, 1},
            {"half", half[1], 500, 1},             {"half", half[2], 0, 0},   {"done", done[2], 100, 1},
            {"half", half[3], 0, 0}};
        for (const auto& [id, url, size, status] : rows) {
            // tsUrlMd5 is the hash of the address alone. Pending rows get an empty finishedTime.
            ASSERT_TRUE(db.exec("INSERT INTO TSFILES VALUES ('" + MD5Hash(url) + "','" + keyOf(id, "a.com", "1") +
                                "','" + url + "'," + std::to_string(size) + ",'2020-01-01 00:00:00 +0000','" +
                                (status ? "2020-01-01 00:00:09 +0000" : "") + "'," + std::to_string(status) +
                                ")"));
        }
        if (!extra.empty()) {
            ASSERT_TRUE(db.exec(extra));
        }
    }
    std::vector<std::string> allRows() {
        // Every column is joined with '|' in rowid order, so one comparison checks both the values
        // and the stored order. A NULL in any column would turn the whole line into NULL, which
        // reads back as "".
        return raw().column(
            "SELECT tsUrlMd5 || '|' || m3u8UrlMd5 || '|' || tsUrl || '|' || tsFileSize || '|' || startedTime || '|' "
            "|| finishedTime || '|' || status FROM TSFILES ORDER BY rowid");
    }
    std::vector<std::string> keyColumns() {
        // pk is each column's 1-based position in the primary key and 0 otherwise. Ordering by it
        // lists the key columns in key order.
        return raw().column(
            "SELECT name FROM pragma_table_info('TSFILES') WHERE pk > 0 ORDER BY pk");
    }
};

TEST_F(SqliteRekeyTest, SegmentRowsOfAnEarlierVersionAreRekeyedPerEpisodeAndAllKept) {
    writeOldDatabase();
    const auto before = allRows();
    ASSERT_EQ(before.size(), 7u);
    // This confirms the setup really has the address-only key before migration runs.
    ASSERT_EQ(keyColumns(), (std::vector<std::string>{"tsUrlMd5"}));

    // writeOldDatabase has already closed SqliteHandle's connection, so this is a plain open
    // rather than reopen().
    SqliteHandle::initDatabase();
    relaxSync();

    // All seven rows must keep every value and their rowid order through the rekey.
    EXPECT_EQ(allRows(), before);
    EXPECT_EQ(keyColumns(), (std::vector<std::string>{"m3u8UrlMd5", "tsUrlMd5"}));
    // Only the three named objects remain, so no working table or extra index is left behind.
    EXPECT_EQ(raw().column("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE "
                           "'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"TSFILES", "TSFILES_EPISODE", "VIDEOS"}));

    // The finished episode still counts complete with its exact sizes; the other resumes where it was.
    const std::string done = keyOf("done", "a.com", "1");
    const std::string half = keyOf("half", "a.com", "1");
    EXPECT_TRUE(SqliteHandle::completedByVideo("done", "a.com", "1"));
    // This is 5,000,000,000 + 200 + 100, read back exactly.
    EXPECT_EQ(SqliteHandle::videoFileCompletedSize(done, "1"), 5'000'000'300LL);
    const auto halfRows = SqliteHandle::tsByM3u8Md5(half);
    ASSERT_EQ(halfRows.size(), 4u);
    const auto urls = segmentUrls("half", 4);
    for (size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(halfRows[i]["url"], urls[i]);
        EXPECT_EQ(halfRows[i]["status"], i < 2 ? 1 : 0);
    }
    // Only "half" is unfinished. Its 800 stored bytes over 2 rows average 400, and 400 × 2 pending
    // rows gives 800, for a total of 1600.
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videos.at(0)->filesize, 1600.0);
    EXPECT_TRUE(store(half, urls[2], 400));
    EXPECT_TRUE(store(half, urls[3], 400));
    EXPECT_TRUE(SqliteHandle::completedByVideo("half", "a.com", "1"));

    // A later episode naming the finished one's addresses no longer takes its rows.
    ASSERT_TRUE(SqliteHandle::cachedTs(segmentUrls("done", 3), keyOf("again", "a.com", "1")));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "done", "a.com", "1"), 3);

    // A second start finds the new key and rebuilds nothing.
    const auto schema = raw().one("SELECT sql FROM sqlite_master WHERE name='TSFILES'");
    const auto rows = allRows();
    reopen();
    EXPECT_EQ(raw().one("SELECT sql FROM sqlite_master WHERE name='TSFILES'"), schema);
    EXPECT_EQ(allRows(), rows);
}

TEST_F(SqliteRekeyTest, ARekeyThatFailsLeavesTheOldTableAsItWas) {
    // A view the rename cannot resolve makes the last steps fail after the copy and the drop.
    writeOldDatabase("CREATE VIEW broken AS SELECT * FROM no_such_table");
    const auto before = allRows();
    base::LogCapture log;
    SqliteHandle::initDatabase();
    relaxSync();

    EXPECT_TRUE(log.contains("SqliteHandle: segment rows not rekeyed"));
    EXPECT_EQ(allRows(), before);
    EXPECT_EQ(keyColumns(), (std::vector<std::string>{"tsUrlMd5"}));
    EXPECT_EQ(raw().one("SELECT COUNT(*) FROM sqlite_master WHERE name='TSFILES_REKEYED'"), "0");
    EXPECT_TRUE(SqliteHandle::completedByVideo("done", "a.com", "1"));
    // The update still finds the row of "half" under the old key.
    EXPECT_TRUE(store(keyOf("half", "a.com", "1"), segmentUrls("half", 4)[2], 400));
}

// VIDEOS already has VIDEO_SIZE but lacks VIDEO_IS_MP4. Each column must be checked and added on
// its own, or the insert below has nowhere to write isMp4.
TEST_F(SqliteHandleTest, TableWithOnlyOneOfTheNewColumnsGetsTheOther) {
    SqliteHandle::closeDatabaseForTesting();
    base::Files::remove(SqliteHandle::dataFilePath());
    ASSERT_TRUE(raw().exec(
        "CREATE TABLE VIDEOS (m3u8UrlMd5 CHAR(32) PRIMARY KEY,videoid CHAR(255),videoTitle CHAR(255),number "
        "CHAR(255),numberTitle VARCHAR(255),site VARCHAR(255),m3u8Url TEXT,playUrl TEXT,lastUpdateTime "
        "CHAR(255),status INTEGER, VIDEO_SIZE INTEGER);"));
    SqliteHandle::initDatabase();
    EXPECT_TRUE(contains(raw().columnNames("VIDEOS"), "VIDEO_IS_MP4"));

    SqliteHandle::cachedVideo(episode("1", "a.com", "1", true, 3e9));
    auto video = SqliteHandle::selectCachedByM3u8Md5(keyOf("1", "a.com", "1"));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isMp4);
}

TEST_F(SqliteHandleTest, FailedOpenIsLoggedAndEveryOperationGivesItsEmptyResult) {
    SqliteHandle::closeDatabaseForTesting();
    base::Files::remove(SqliteHandle::dataFilePath());
    // A folder where the file should be cannot be opened as a database.
    ASSERT_TRUE(base::Files::createDirectories(SqliteHandle::dataFilePath()));
    base::LogCapture log;
    SqliteHandle::initDatabase();
    EXPECT_EQ(SqliteHandle::database(), nullptr);
    EXPECT_TRUE(log.contains("SqliteHandle: cannot open"));

    // After a failed open, every call is expected to give its empty result (false, 0, nullopt or
    // an empty list) rather than touch a null handle.
    SqliteHandle::cachedVideo(episode("1", "a.com", "1"));
    SqliteHandle::cachedTs(segmentUrls("x", 2), keyOf("1", "a.com", "1"));
    EXPECT_FALSE(SqliteHandle::selectCachedByM3u8Md5(keyOf("1", "a.com", "1")));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "1", "a.com", "1"), 0);
    // This is false even though there are no rows. Compare
    // EpisodeWithoutSegmentRowsCountsAsComplete, where an open database with no rows counts as
    // complete.
    EXPECT_FALSE(SqliteHandle::completedByVideo("1", "a.com", "1"));
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(keyOf("1", "a.com", "1")).empty());
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videocount, 0);
}

// ---- the one-time copy from Caches ----

struct CopyCase {
    // The three bools set up the sandbox before the copy: a file in Caches, the defaults flag, and
    // a file already in Documents. The last two fields are the expected Documents content and the
    // expected flag afterwards.
    const char* name;
    bool cachesCopy;
    bool flagSet;
    bool documentsCopy;
    const char* expectedDocuments;  // content of Documents/database.sqlite3, "" when absent
    bool expectedFlag;
};
// gtest prints a case by its name instead of its raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class SqliteCopyTest : public ::testing::TestWithParam<CopyCase> {
protected:
    testing_support::TestSandbox sandbox_;
};

// Documents receives the Caches file only when Caches has one, the flag is unset, and Documents is
// empty. The flag ends true whenever a Caches file existed, whether or not it was copied.
TEST_P(SqliteCopyTest, CopiesOnceAndNeverOverwrites) {
    const CopyCase& c = GetParam();
    // The files hold plain text, not databases. zvxDatabaseFileHandle only copies, and nothing
    // here opens them.
    const std::string cached = base::Sandbox::caches() + "/database.sqlite3";
    const std::string documents = SqliteHandle::dataFilePath();
    if (c.cachesCopy) {
        ASSERT_TRUE(base::Files::writeAtomically(cached, "old"));
    }
    if (c.documentsCopy) {
        ASSERT_TRUE(base::Files::writeAtomically(documents, "current"));
    }
    if (c.flagSet) base::UserDefaults::standard().setBool("zavixDatabaseFlag", true);

    SqliteHandle::zvxDatabaseFileHandle();

    // An absent file reads as "", which matches the empty expectation of the cases that copy
    // nothing.
    EXPECT_EQ(base::Files::readText(documents).value_or(""), c.expectedDocuments);
    EXPECT_EQ(base::UserDefaults::standard().boolForKey("zavixDatabaseFlag"), c.expectedFlag);
    if (c.cachesCopy) {
        EXPECT_EQ(base::Files::readText(cached).value_or(""), "old") << "the Caches copy stays";
    }
    // The flag reaches disk, so a new process sees it.
    base::UserDefaults::resetStandardForTesting();
    EXPECT_EQ(base::UserDefaults::standard().boolForKey("zavixDatabaseFlag"), c.expectedFlag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteCopyTest,
    ::testing::Values(CopyCase{"OldCopyIsCopied", true, false, false, "old", true},
                      CopyCase{"FlagStopsTheCopy", true, true, false, "", true},
                      CopyCase{"NoOldCopy", false, false, false, "", false},
                      CopyCase{"ExistingDocumentsCopyIsKept", true, false, true, "current", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A running download's bytes on top of the rows: the segment in flight adds what it holds and,
// to the total, the size its answer names in place of one pending row's average. Figures a
// server or a crafted table could give never wrap, and the total is never below what is fetched.
TEST(EpisodeSizes, RunningBytesOnTopOfTheRows) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    using Running = SqliteHandle::UnrecordedBytes;
    // The stored bytes and rows give the average that each pending row is estimated at. The
    // running figures describe whole segments not yet committed and the one segment in flight.
    struct Case {
        const char* name;
        int64_t storedBytes, storedRows, pendingRows;
        Running running;
        int64_t completed, total;
    } cases[] = {
        {"no download: the rows' estimate", 600, 3, 2, {}, 600, 1000},
        {"one file in flight, its size named", 0, 0, 1, {.inFlight = true, .partialBytes = 150, .expectedBytes = 300},
         150, 300},
        {"not answered yet: as without it", 600, 3, 2, {.inFlight = true}, 600, 1000},
        {"size not named: the average, or what it holds when more", 600, 3, 2,
         {.inFlight = true, .partialBytes = 500}, 1100, 1300},
        {"size not named, nothing stored: what it holds", 0, 0, 1, {.inFlight = true, .partialBytes = 70}, 70, 70},
        {"whole but not committed, then one in flight", 200, 1, 4,
         {.wholeBytes = 400, .wholeSegments = 2, .inFlight = true, .partialBytes = 10, .expectedBytes = 300}, 610,
         1100},
        {"a named size below what it holds is not believed", 0, 0, 1,
         {.inFlight = true, .partialBytes = 500, .expectedBytes = 100}, 500, 500},
        {"huge figures saturate", kMax - 5, 1, 3, {.inFlight = true, .partialBytes = kMax, .expectedBytes = kMax},
         kMax, kMax},
        {"negative figures count as none", -50, 1, -3,
         {.wholeBytes = -7, .wholeSegments = -1, .inFlight = true, .partialBytes = -9, .expectedBytes = -1}, 0, 0},
        {"more whole segments than pending rows", 100, 1, 1, {.wholeBytes = 300, .wholeSegments = 3}, 400, 400},
    };
    // For example: 600 stored bytes in 3 rows average 200. With partialBytes 500, which is above
    // 200, completed is 600 + 500 = 1100 and total is 600 + 500 + 1 × 200 = 1300. In the
    // whole-segments case, total is 200 + 400 + 300 + (4 − 2 − 1) × 200 = 1100 and completed is
    // 200 + 400 + 10 = 610.
    for (const auto& c : cases) {
        // Each failure is labelled with its case name, since all cases share one test.
        SCOPED_TRACE(c.name);
        const auto sizes = SqliteHandle::episodeSizes(c.storedBytes, c.storedRows, c.pendingRows, c.running);
        EXPECT_EQ(sizes.completed, c.completed);
        EXPECT_EQ(sizes.total, c.total);
    }
}

// This uses its own sandbox rather than the fixture, because the fixture's SetUp would create the
// Documents database before the Caches file exists.
TEST(SqliteCopy, CopiedDatabaseIsOpenedWithItsRows) {
    testing_support::TestSandbox sandbox;
    {
        RawDatabase old(base::Sandbox::caches() + "/database.sqlite3");
        ASSERT_TRUE(old.exec(
            "CREATE TABLE VIDEOS (m3u8UrlMd5 CHAR(32) PRIMARY KEY,videoid CHAR(255),videoTitle CHAR(255),number "
            "CHAR(255),numberTitle VARCHAR(255),site VARCHAR(255),m3u8Url TEXT,playUrl TEXT,lastUpdateTime "
            "CHAR(255),status INTEGER);"));
        // Only the key and a few columns are filled; the rest are NULL.
        ASSERT_TRUE(old.exec("INSERT INTO VIDEOS (m3u8UrlMd5,videoid,site,number,status) VALUES ('" +
                             keyOf("9", "b.com", "3") + "','9','b.com','3',0)"));
    }
    SqliteHandle::zvxDatabaseFileHandle();
    SqliteHandle::initDatabase();
    auto video = SqliteHandle::selectCachedByM3u8Md5(keyOf("9", "b.com", "3"));
    // The connection is closed before the ASSERT, because a failed ASSERT returns early and the
    // sandbox would then be removed under an open connection.
    SqliteHandle::closeDatabaseForTesting();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoid, "9");
}

// ---- episode and segment rows ----

TEST_F(SqliteHandleTest, CachedVideoStoresTheRowUnderTheComputedKey) {
    SqliteHandle::cachedVideo(episode("123", "a.com", "2", true, 12345));
    // The row is not stored under the m3u8UrlMd5 that episode() supplied.
    EXPECT_FALSE(SqliteHandle::selectCachedByM3u8Md5("not-the-key"));

    auto video = SqliteHandle::selectCachedByM3u8Md5(keyOf("123", "a.com", "2"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoid, "123");
    EXPECT_EQ(video->videoTitle, "标题123");
    EXPECT_EQ(video->number, "2");
    EXPECT_EQ(video->numberTitle, "第2集");
    EXPECT_EQ(video->site, "a.com");
    EXPECT_EQ(video->m3u8Url, "http://127.0.0.1/123/2.mp4");
    EXPECT_EQ(video->playUrl, "http://127.0.0.1/page/123");
    // A newly stored episode starts unfinished.
    EXPECT_EQ(video->status, 0.0);
    EXPECT_TRUE(video->isMp4);
    EXPECT_EQ(video->filesize, 12345.0);
    EXPECT_FALSE(video->m3u8UrlMd5) << "the callers set the key";
    // The time comes from the fixed clock at kStart, since nothing has advanced it.
    EXPECT_EQ(raw().one("SELECT lastUpdateTime FROM VIDEOS"), "2023-11-14 22:13:20 +0000");
}

TEST_F(SqliteHandleTest, NoneTextIsStoredAsNullAndReadsBackEmpty) {
    VideoCached video = episode("1", "a.com", "1");
    // Reset optionals are written as NULL and read back as empty text, not as missing values.
    video.numberTitle.reset();
    video.playUrl.reset();
    SqliteHandle::cachedVideo(video);
    EXPECT_EQ(raw().one("SELECT typeof(numberTitle) FROM VIDEOS"), "null");
    auto row = SqliteHandle::selectCachedByM3u8Md5(keyOf("1", "a.com", "1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->numberTitle, "");
    EXPECT_EQ(row->playUrl, "");
}

// Storing the same episode again replaces its row: the count stays 1, the status drops back to 0,
// and the time moves on by the 61 seconds.
TEST_F(SqliteHandleTest, PreparingAgainResetsTheEpisodeToUnfinishedWithANewTime) {
    const std::string key = keyOf("1", "a.com", "1");
    SqliteHandle::cachedVideo(episode("1", "a.com", "1"));
    SqliteHandle::updateVideos(key);
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key)->status, 1.0);
    base::Clock::advanceFixed(61);
    SqliteHandle::cachedVideo(episode("1", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key)->status, 0.0);
    EXPECT_EQ(raw().one("SELECT lastUpdateTime FROM VIDEOS"), "2023-11-14 22:14:21 +0000");
    EXPECT_EQ(raw().one("SELECT COUNT(*) FROM VIDEOS"), "1");
}

TEST_F(SqliteHandleTest, SegmentRowsFromInsertToStored) {
    const std::string key = keyOf("5", "a.com", "1");
    const auto urls = segmentUrls("five", 3);
    SqliteHandle::cachedVideo(episode("5", "a.com", "1"));
    SqliteHandle::cachedTs(urls, key);

    const auto rows = SqliteHandle::tsByM3u8Md5(key);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(rows[i]["url"], urls[i]);
        EXPECT_EQ(rows[i]["status"], 0);
    }
    auto db = raw();
    EXPECT_EQ(db.one("SELECT tsUrlMd5 FROM TSFILES WHERE tsUrl='" + urls[0] + "'"), MD5Hash(urls[0]));
    // Right after insert, a row has its start time, an empty finishedTime and a size of 0.
    EXPECT_EQ(db.one("SELECT startedTime || '|' || finishedTime || '|' || tsFileSize FROM TSFILES LIMIT 1"),
              "2023-11-14 22:13:20 +0000||0");
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "5", "a.com", "1"), 3);
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "5", "a.com", "1"), 0);
    EXPECT_FALSE(SqliteHandle::completedByVideo("5", "a.com", "1"));

    // Stores made 5 seconds later give finishedTime 22:13:25.
    base::Clock::advanceFixed(5);
    for (const auto& url : urls) store(key, url, 1000);
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "5", "a.com", "1"), 3);
    EXPECT_TRUE(SqliteHandle::completedByVideo("5", "a.com", "1"));
    // The maps returned by tsByM3u8Md5 use the keys "url" and "status", in insert order.
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(key)[1]["status"], 1);
    EXPECT_EQ(db.one("SELECT finishedTime FROM TSFILES LIMIT 1"), "2023-11-14 22:13:25 +0000");

    SqliteHandle::updateVideos(key);
    EXPECT_EQ(db.one("SELECT status || '|' || lastUpdateTime FROM VIDEOS"), "1|2023-11-14 22:13:25 +0000");
}

// Storing a segment's row runs statements the connection keeps prepared: one that fails leaves
// no transaction open and the next goes in, a schema change made by another connection is
// followed, and a connection opened anew (here on a fresh file) is the one written to.
TEST_F(SqliteHandleTest, SegmentRowsGoOnBeingStoredAfterAFailureAndOnANewConnection) {
    const std::string key = keyOf("6", "a.com", "1");
    const auto urls = segmentUrls("six", 3);
    ASSERT_TRUE(SqliteHandle::cachedTs(urls, key));
    ASSERT_TRUE(store(key, urls[0], 100));

    // The trigger refuses updates to the second address's row only, so the rows on either side of
    // it still go through.
    ASSERT_TRUE(raw().exec("CREATE TRIGGER refuse BEFORE UPDATE ON TSFILES WHEN NEW.tsUrlMd5='" + MD5Hash(urls[1]) +
                           "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The refused update returns false, and the next store on the same connection is expected to
    // succeed.
    EXPECT_FALSE(store(key, urls[1], 100));
    EXPECT_TRUE(store(key, urls[2], 100));
    ASSERT_TRUE(raw().exec("DROP TRIGGER refuse"));
    // With the trigger dropped, the first refused row can be stored after all.
    EXPECT_TRUE(store(key, urls[1], 100));
    EXPECT_EQ(raw().one("SELECT COUNT(*) FROM TSFILES WHERE status=1"), "3");

    SqliteHandle::closeDatabaseForTesting();
    // The -wal and -shm files go too, so the new connection starts with a file and no journal left
    // from the closed one.
    for (const char* suffix : {"", "-wal", "-shm"}) base::Files::remove(SqliteHandle::dataFilePath() + suffix);
    SqliteHandle::initDatabase();
    relaxSync();
    ASSERT_TRUE(SqliteHandle::cachedTs({urls[0]}, key));
    EXPECT_TRUE(store(key, urls[0], 200));
    // The fresh file holds just the one re-inserted row, stored with size 200.
    EXPECT_EQ(raw().one("SELECT status || '|' || tsFileSize FROM TSFILES"), "1|200");
}

TEST_F(SqliteHandleTest, EpisodeWithoutSegmentRowsCountsAsComplete) {
    // An episode with no segment rows counts as complete, even with no VIDEOS row at all.
    EXPECT_TRUE(SqliteHandle::completedByVideo("404", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "404", "a.com", "1"), 0);
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(keyOf("404", "a.com", "1")).empty());
    EXPECT_FALSE(SqliteHandle::selectCachedByM3u8Md5(keyOf("404", "a.com", "1")));
}

TEST_F(SqliteHandleTest, FailedQueryIsNotTakenForComplete) {
    SqliteHandle::cachedTs(segmentUrls("e", 1), keyOf("1", "a.com", "1"));
    ASSERT_TRUE(raw().exec("DROP TABLE TSFILES"));
    // With TSFILES gone the query fails. A failed query must give false here, unlike the true that
    // an empty result gives.
    EXPECT_FALSE(SqliteHandle::completedByVideo("1", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "1", "a.com", "1"), 0);
    EXPECT_EQ(SqliteHandle::videoFileSize(keyOf("1", "a.com", "1")), 0);
}

// A site may answer one stream for several episodes: each episode keeps its own rows of the
// shared addresses, and what happens to one episode's rows leaves the other's alone.
TEST_F(SqliteHandleTest, EpisodesSharingSegmentAddressesKeepTheirOwnRows) {
    const auto shared = segmentUrls("shared", 3);
    const std::string one = keyOf("1", "a.com", "1");
    const std::string two = keyOf("2", "a.com", "1");
    ASSERT_TRUE(SqliteHandle::cachedTs(shared, one));
    // Both inserts keep three rows, which is possible only because the key covers the episode as
    // well as the address.
    ASSERT_TRUE(SqliteHandle::cachedTs(shared, two));
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(one).size(), 3u);
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(two).size(), 3u);

    // Storing a segment of one episode says nothing about the other's file.
    for (const auto& url : shared) EXPECT_TRUE(store(one, url, 100));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "1", "a.com", "1"), 3);
    EXPECT_TRUE(SqliteHandle::completedByVideo("1", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "2", "a.com", "1"), 3);
    EXPECT_FALSE(SqliteHandle::completedByVideo("2", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::videoFileCompletedSize(two, "1"), 0);

    // A row the episode does not have is not taken for stored.
    EXPECT_FALSE(store(keyOf("3", "a.com", "1"), shared[0], 100));

    // Preparing one again resets only its own rows; forcing it complete drops only its pending rows.
    ASSERT_TRUE(SqliteHandle::cachedTs(shared, two));
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "1", "a.com", "1"), 3);
    // The argument order here is site, videoid, number. tsCountByStatus instead takes status,
    // videoid, site, number.
    SqliteHandle::completedBySite("a.com", "2", "1");
    // Every row of "two" was pending, so dropping the pending rows leaves none.
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(two).empty());
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "1", "a.com", "1"), 3);

    ASSERT_TRUE(SqliteHandle::cachedTs(shared, two));
    // removeVideoBySite also takes site, videoid, number, so this removes episode "1" only.
    SqliteHandle::removeVideoBySite("a.com", "1", "1");
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(one).empty());
    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "2", "a.com", "1"), 3);
}

TEST_F(SqliteHandleTest, ForcedHlsCompletionDropsPendingRowsAndFinishesTheEpisode) {
    const std::string key = keyOf("3", "a.com", "4");
    const auto urls = segmentUrls("three", 5);
    SqliteHandle::cachedVideo(episode("3", "a.com", "4"));
    SqliteHandle::cachedTs(urls, key);
    store(key, urls[0], 10);
    store(key, urls[1], 20);
    // This is an hour later, so the forced completion is timed 23:13:20.
    base::Clock::advanceFixed(3600);

    SqliteHandle::completedBySite("a.com", "3", "4");

    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "3", "a.com", "4"), 0);
    // The two stored rows survive, and the three pending ones are dropped.
    EXPECT_EQ(SqliteHandle::tsCountByStatus("1", "3", "a.com", "4"), 2);
    EXPECT_TRUE(SqliteHandle::completedByVideo("3", "a.com", "4"));
    EXPECT_EQ(raw().one("SELECT status || '|' || lastUpdateTime FROM VIDEOS"), "1|2023-11-14 23:13:20 +0000");
}

TEST_F(SqliteHandleTest, ForcedMp4CompletionRecordsTheSizeAndStoresTheOneRow) {
    const std::string key = keyOf("8", "a.com", "1");
    const VideoCached video = episode("8", "a.com", "1", true, 5e9);
    SqliteHandle::cachedVideo(video);
    SqliteHandle::cachedTs({*video.m3u8Url}, key);
    base::Clock::advanceFixed(10);

    // The size is past 32 bits. It replaces the 5e9 given at insert.
    SqliteHandle::completedMp4(key, 3'000'000'001LL);

    auto row = SqliteHandle::selectCachedByM3u8Md5(key);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 1.0);
    EXPECT_EQ(static_cast<int64_t>(*row->filesize), 3'000'000'001LL);
    auto db = raw();
    // The single row becomes stored with the completion time, but its tsFileSize stays 0.
    EXPECT_EQ(db.one("SELECT status || '|' || finishedTime || '|' || tsFileSize FROM TSFILES"),
              "1|2023-11-14 22:13:30 +0000|0");
    EXPECT_EQ(db.one("SELECT lastUpdateTime FROM VIDEOS"), "2023-11-14 22:13:30 +0000");
}

TEST_F(SqliteHandleTest, RemoveDeletesOnlyThatEpisodesRows) {
    SqliteHandle::cachedVideo(episode("1", "a.com", "1"));
    SqliteHandle::cachedTs(segmentUrls("one", 2), keyOf("1", "a.com", "1"));
    SqliteHandle::cachedVideo(episode("1", "a.com", "2"));
    SqliteHandle::cachedTs(segmentUrls("two", 2), keyOf("1", "a.com", "2"));

    // Only number "1" of videoid "1" goes, with its segment rows. Number "2" keeps its row and
    // both of its segments.
    SqliteHandle::removeVideoBySite("a.com", "1", "1");

    EXPECT_FALSE(SqliteHandle::selectCachedByM3u8Md5(keyOf("1", "a.com", "1")));
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(keyOf("1", "a.com", "1")).empty());
    EXPECT_TRUE(SqliteHandle::selectCachedByM3u8Md5(keyOf("1", "a.com", "2")));
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(keyOf("1", "a.com", "2")).size(), 2u);
}

TEST_F(SqliteHandleTest, AnAddressInsideTextIsDataNotSql) {
    // The address and the videoid contain quotes and SQL. The test expects both back unchanged and
    // VIDEOS still present.
    const std::string tricky = "http://127.0.0.1/a'b\";DROP TABLE VIDEOS;--.ts";
    SqliteHandle::cachedVideo(episode("1'--", "a.com", "1"));
    SqliteHandle::cachedTs({tricky}, keyOf("1'--", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(keyOf("1'--", "a.com", "1"))[0]["url"], tricky);
    EXPECT_TRUE(SqliteHandle::selectCachedByM3u8Md5(keyOf("1'--", "a.com", "1")));
}

// ---- transactions ----

TEST_F(SqliteHandleTest, SegmentInsertsAreAllOrNothing) {
    const auto urls = segmentUrls("atomic", 3);
    // The trigger refuses only the third insert. The expectation is that none of the three rows
    // remain.
    ASSERT_TRUE(raw().exec("CREATE TRIGGER refuse BEFORE INSERT ON TSFILES WHEN NEW.tsUrl='" + urls[2] +
                           "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    SqliteHandle::cachedTs(urls, keyOf("1", "a.com", "1"));
    EXPECT_TRUE(SqliteHandle::tsByM3u8Md5(keyOf("1", "a.com", "1")).empty());

    // The connection is usable afterwards: no transaction was left open.
    SqliteHandle::cachedTs({urls[0]}, keyOf("1", "a.com", "1"));
    EXPECT_EQ(SqliteHandle::tsByM3u8Md5(keyOf("1", "a.com", "1")).size(), 1u);
}

TEST_F(SqliteHandleTest, ForcedCompletionThatFailsHalfwayChangesNothing) {
    const std::string key = keyOf("1", "a.com", "1");
    SqliteHandle::cachedVideo(episode("1", "a.com", "1"));
    SqliteHandle::cachedTs(segmentUrls("half", 3), key);
    // Every VIDEOS update is refused, so the completion fails after its segment step. The dropped
    // pending rows are expected back.
    ASSERT_TRUE(raw().exec("CREATE TRIGGER refuse BEFORE UPDATE ON VIDEOS BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    SqliteHandle::completedBySite("a.com", "1", "1");

    EXPECT_EQ(SqliteHandle::tsCountByStatus("0", "1", "a.com", "1"), 3) << "pending rows are back";
    EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(key)->status, 0.0);
}

// ---- sizes and lists ----

struct EstimateCase {
    // `stored` lists the sizes of the segments stored first. `pending` is how many more rows stay
    // unfinished. `expected` is the total estimate.
    const char* name;
    std::vector<int64_t> stored;
    int pending;
    int64_t expected;
};
void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }

// This mixes the database fixture with per-case parameters, so each case gets a fresh sandbox and
// database.
class SqliteEstimateTest : public SqliteHandleTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(SqliteEstimateTest, StoredPlusAverageTimesPending) {
    const EstimateCase& c = GetParam();
    const std::string key = keyOf("1", "a.com", "1");
    // Stored rows take the first addresses and pending rows the rest.
    const auto urls = segmentUrls("est", static_cast<int>(c.stored.size()) + c.pending);
    SqliteHandle::cachedTs(urls, key);
    int64_t storedSum = 0;
    for (size_t i = 0; i < c.stored.size(); ++i) {
        store(key, urls[i], c.stored[i]);
        storedSum += c.stored[i];
    }
    EXPECT_EQ(SqliteHandle::videoFileSize(key), c.expected);
    // The second argument is a status as text. "1" sums the stored sizes, and "0" sums the pending
    // rows, which are all 0.
    EXPECT_EQ(SqliteHandle::videoFileCompletedSize(key, "1"), storedSum);
    EXPECT_EQ(SqliteHandle::videoFileCompletedSize(key, "0"), 0);
}

// Traces: 600 + 200 × 2 = 1000. 201 / 2 cuts to 100, giving 201 + 100 = 301. For Beyond32Bits,
// 5,500,000,001 / 2 cuts to 2,750,000,000.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteEstimateTest,
    ::testing::Values(EstimateCase{"ThreeStoredTwoPending", {100, 200, 300}, 2, 1000},
                      EstimateCase{"AverageIsCutToWholeBytes", {100, 101}, 1, 301},
                      EstimateCase{"NothingStoredYet", {}, 3, 0}, EstimateCase{"NothingPending", {500}, 0, 500},
                      // Beyond 32 bits: each segment and the sum must stay exact.
                      EstimateCase{"Beyond32Bits", {3'000'000'000LL, 2'500'000'001LL}, 2,
                                   5'500'000'001LL + 2 * 2'750'000'000LL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteHandleTest, Mp4SizeBeyond32BitsReadsBackExactly) {
    // 3 GiB is 3,221,225,472, which is above the 32-bit range. It is checked through the select,
    // the raw column and the list.
    const int64_t threeGB = 3LL * 1024 * 1024 * 1024;
    SqliteHandle::cachedVideo(episode("big", "a.com", "1", true, static_cast<double>(threeGB)));
    EXPECT_EQ(static_cast<int64_t>(*SqliteHandle::selectCachedByM3u8Md5(keyOf("big", "a.com", "1"))->filesize),
              threeGB);
    EXPECT_EQ(raw().one("SELECT VIDEO_SIZE FROM VIDEOS"), std::to_string(threeGB));
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videos.at(0)->filesize, static_cast<double>(threeGB));
}

TEST_F(SqliteHandleTest, Mp4SizeBeyondInt64IsStoredAsTheLargestSize) {
    // A probe's Content-Length of 2^63 - 1 kept as a double is 2^63, one past the column's range.
    SqliteHandle::cachedVideo(episode("huge", "a.com", "1", true, 9223372036854775807.0));
    // Infinity is clamped to the same largest value as 2^63.
    SqliteHandle::cachedVideo(episode("endless", "a.com", "1", true, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(raw().one("SELECT VIDEO_SIZE FROM VIDEOS WHERE videoid='huge'"), "9223372036854775807");
    EXPECT_EQ(raw().one("SELECT VIDEO_SIZE FROM VIDEOS WHERE videoid='endless'"), "9223372036854775807");
}

TEST_F(SqliteHandleTest, ListsAreNewestFirstByInsertAndByCompletionTime) {
    for (const char* id : {"a", "b", "c"}) {
        // Each insert is a second apart, so "c" is the newest at 22:13:22.
        SqliteHandle::cachedVideo(episode(id, "s.com", "1"));
        base::Clock::advanceFixed(1);
    }
    auto unfinished = SqliteHandle::allDownloadVideos(false);
    ASSERT_EQ(unfinished.videocount, 3);
    EXPECT_EQ(unfinished.videos[0]->videoid, "c");
    EXPECT_EQ(unfinished.videos[1]->videoid, "b");
    EXPECT_EQ(unfinished.videos[2]->videoid, "a");
    // A listed unfinished episode is expected to be downloading, not completed and not waiting.
    EXPECT_TRUE(unfinished.videos[0]->isDownloading);
    EXPECT_FALSE(unfinished.videos[0]->completed);
    EXPECT_FALSE(unfinished.videos[0]->isWaiting);
    EXPECT_EQ(unfinished.videos[0]->m3u8UrlMd5, keyOf("c", "s.com", "1"));
    EXPECT_EQ(unfinished.videos[0]->lastUpdateTime, "2023-11-14 22:13:22 +0000");

    // Finish a first, then c: the finished list follows completion time.
    SqliteHandle::updateVideos(keyOf("a", "s.com", "1"));
    base::Clock::advanceFixed(1);
    SqliteHandle::updateVideos(keyOf("c", "s.com", "1"));
    auto finished = SqliteHandle::allDownloadVideos(true);
    ASSERT_EQ(finished.videocount, 2);
    EXPECT_EQ(finished.videos[0]->videoid, "c");
    EXPECT_EQ(finished.videos[1]->videoid, "a");
    EXPECT_TRUE(finished.videos[0]->completed);
    EXPECT_FALSE(finished.videos[0]->isDownloading);
    EXPECT_EQ(finished.videos[0]->status, 1.0);
    // Only "b" is still unfinished.
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videocount, 1);
}

TEST_F(SqliteHandleTest, ListSizesForHlsAndMp4Rows) {
    // HLS: two stored segments of 1500 bytes and one pending.
    const auto urls = segmentUrls("hls", 3);
    SqliteHandle::cachedVideo(episode("h", "s.com", "1"));
    SqliteHandle::cachedTs(urls, keyOf("h", "s.com", "1"));
    store(keyOf("h", "s.com", "1"), urls[0], 1500);
    // 3000 bytes stored over 2 rows average 1500, and one pending row gives a total of 4500.
    store(keyOf("h", "s.com", "1"), urls[1], 1500);

    // mp4: the partial file in its folder gives the stored size; VIDEO_SIZE the total.
    SqliteHandle::cachedVideo(episode("m", "s.com", "1", true, 9000));
    // The partial file under the episode folder supplies the stored size of an mp4 row.
    const std::string folder = DownloadFolder::createEpisodePath("s.com", "m", "1");
    ASSERT_TRUE(base::Files::writeAtomically(
        DownloadFolder::mp4DownloadFilePath(folder, keyOf("m", "s.com", "1")), std::string(1500, 'x')));

    auto list = SqliteHandle::allDownloadVideos(false);
    ASSERT_EQ(list.videocount, 2);
    for (const auto& video : list.videos) {
        if (video->videoid == "h") {
            EXPECT_EQ(video->filesize, 4500.0);
            EXPECT_EQ(video->completedsize, 3000.0);
            EXPECT_FALSE(video->isMp4);
        } else {
            EXPECT_EQ(video->filesize, 9000.0);
            EXPECT_EQ(video->completedsize, 1500.0);
            EXPECT_TRUE(video->isMp4);
        }
    }
    // Whole KB per row: 3000/1024 = 2 and 1500/1024 = 1.
    EXPECT_EQ(list.videofilesize, 3);

    // The finished list reads the final mp4 file, which does not exist yet.
    SqliteHandle::updateVideos(keyOf("m", "s.com", "1"));
    auto finished = SqliteHandle::allDownloadVideos(true);
    ASSERT_EQ(finished.videocount, 1);
    EXPECT_EQ(finished.videos[0]->completedsize, 0.0);
}

TEST_F(SqliteHandleTest, KilobyteTotalCutsEachRowBeforeSumming) {
    for (const char* id : {"x", "y"}) {
        const auto urls = segmentUrls(id, 1);
        SqliteHandle::cachedVideo(episode(id, "s.com", "1"));
        SqliteHandle::cachedTs(urls, keyOf(id, "s.com", "1"));
        store(keyOf(id, "s.com", "1"), urls[0], 1500);
    }
    // Each row cuts 1500 / 1024 to 1, and the two rows sum to 2.
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videofilesize, 2);
}

// ---- two threads ----

TEST_F(SqliteHandleTest, OperationsFromTwoThreadsDoNotInterleave) {
    constexpr int kEpisodes = 30;
    // The two threads together prepare 60 episodes of 20 segments each.
    constexpr int kSegments = 20;
    // The preparation thread prepares episodes while the main thread forces others to completion
    // and reads the lists; each operation must see and leave whole episodes.
    auto prepare = [&](const std::string& prefix) {
        for (int i = 0; i < kEpisodes; ++i) {
            const std::string id = prefix + std::to_string(i);
            SqliteHandle::cachedVideo(episode(id, "s.com", "1"));
            SqliteHandle::cachedTs(segmentUrls(id, kSegments), keyOf(id, "s.com", "1"));
        }
    };
    // This thread prepares the "p" episodes only; nothing else touches them.
    std::thread preparation([&] { prepare("p"); });
    // This thread prepares the "m" episodes, then forces each complete in turn, alternating
    // between reading the finished and the unfinished list.
    std::thread mainThread([&] {
        prepare("m");
        for (int i = 0; i < kEpisodes; ++i) {
            SqliteHandle::completedBySite("s.com", "m" + std::to_string(i), "1");
            SqliteHandle::allDownloadVideos(i % 2 == 0);
        }
    });
    preparation.join();
    mainThread.join();

    // Every "p" episode must still have all 20 segments pending and status 0. Every "m" episode
    // must have no pending rows and status 1.
    for (int i = 0; i < kEpisodes; ++i) {
        const std::string p = "p" + std::to_string(i);
        const std::string m = "m" + std::to_string(i);
        EXPECT_EQ(SqliteHandle::tsCountByStatus("0", p, "s.com", "1"), kSegments) << p;
        EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(keyOf(p, "s.com", "1"))->status, 0.0) << p;
        EXPECT_EQ(SqliteHandle::tsCountByStatus("0", m, "s.com", "1"), 0) << m;
        EXPECT_EQ(SqliteHandle::selectCachedByM3u8Md5(keyOf(m, "s.com", "1"))->status, 1.0) << m;
    }
    // The 30 "p" episodes are unfinished and the 30 "m" episodes are finished.
    EXPECT_EQ(SqliteHandle::allDownloadVideos(false).videocount, kEpisodes);
    EXPECT_EQ(SqliteHandle::allDownloadVideos(true).videocount, kEpisodes);
}

}  // namespace
