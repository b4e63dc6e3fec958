// The reference traces' store: files written and read back (a damaged one is never half read),
// four places with the oldest replaced, hiding kept in the file, a store that cannot write
// leaving everything as it was, the level between points, and the text export's columns.
#include "readouts/reference_traces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

ReferenceTrace Trace(const QString& name, int minutesAgo, float level)
{
    ReferenceTrace t;
    t.name = name;
    t.stored = QDateTime(QDate(2026, 12, 30), QTime(12, 0)).addSecs(-60 * minutesAgo);
    t.x = {0.0f, 2.691f, 5.383f, 1000.5f};
    t.curve1 = {-120.0f, level, level - 1.5f, -3.25f};
    return t;
}

TEST(ReferenceTraceFileTest, WrittenAndReadBackAndDamagedFilesAreRefused)
{
    ReferenceTrace t = Trace(QStringLiteral("Verstärker A\nzweite Zeile"), 0, -60.125f);
    t.curve2 = {-1, -2, -3, -4};
    t.visible = false;
    const QByteArray text = FormatTraceFile(t);
    const std::optional<ReferenceTrace> back = ParseTraceFile(text);
    ASSERT_TRUE(back);
    // The name is one line.
    EXPECT_EQ(back->name, QStringLiteral("Verstärker A zweite Zeile"));
    EXPECT_EQ(back->stored, t.stored);
    EXPECT_FALSE(back->visible);
    EXPECT_EQ(back->x, t.x);
    EXPECT_EQ(back->curve1, t.curve1);
    EXPECT_EQ(back->curve2, t.curve2);

    ReferenceTrace one = Trace(QStringLiteral("only 2"), 0, -10.0f);
    one.curve2 = one.curve1;
    one.curve1.clear();
    const std::optional<ReferenceTrace> second = ParseTraceFile(FormatTraceFile(one));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->curve1.empty());
    EXPECT_EQ(second->curve2, one.curve2);

    const QByteArray head = "ZORVATONE REFERENCE 1\nNAME=a\nDATE=2026-12-30T12:00:00\nCURVES=1\nPOINTS\n";
    const struct {
        const char* what;
        QByteArray text;
    } damaged[] = {
        {"empty", ""},
        {"another head", "ZORVATONE REFERENCE 2\nCURVES=1\nPOINTS\n1\t2\n"},
        {"no points", head},
        {"no curves named", "ZORVATONE REFERENCE 1\nPOINTS\n1\t2\n"},
        {"a bad number", head + "1\t-3x\n"},
        {"too many columns", head + "1\t2\t3\n"},
        {"too few columns", head + "1\n"},
        {"falling frequencies", head + "10\t1\n5\t2\n"},
        {"an infinity", head + "10\tinf\n"},
        {"cut short in the head", "ZORVATONE REFERENCE 1\nNAME=a\nCURVES=1\n"},
    };
    for (const auto& d : damaged)
        EXPECT_FALSE(ParseTraceFile(d.text)) << d.what;
    EXPECT_TRUE(ParseTraceFile(head + "1\t2\r\n\n3\t4\n"));
}

TEST(ReferenceTraceFileTest, LevelBetweenPoints)
{
    const std::vector<float> x{100, 200, 400}, y{-10, -20, -60};
    EXPECT_EQ(TraceLevelAt(x, y, 100), -10.0f);
    EXPECT_FLOAT_EQ(*TraceLevelAt(x, y, 150), -15.0f);
    EXPECT_FLOAT_EQ(*TraceLevelAt(x, y, 300), -40.0f);
    EXPECT_EQ(TraceLevelAt(x, y, 400), -60.0f);
    EXPECT_FALSE(TraceLevelAt(x, y, 99.9f));
    EXPECT_FALSE(TraceLevelAt(x, y, 401));
    EXPECT_FALSE(TraceLevelAt(x, {}, 150));
    EXPECT_FALSE(TraceLevelAt(x, y, std::nanf("")));
}

TEST(ReferenceStoreTest, FourPlacesTheOldestReplacedAndAllKeptAcrossARestart)
{
    QTemporaryDir dir;
    {
        ReferenceStore store(dir.path());
        store.Load();
        EXPECT_EQ(store.Count(), 0);
        // Stored 40, 10, 30 and 20 minutes ago: a full store replaces the oldest, then the oldest left.
        EXPECT_EQ(store.Store(Trace("a", 40, -1)), 0);
        EXPECT_EQ(store.Store(Trace("b", 10, -2)), 1);
        EXPECT_EQ(store.Store(Trace("c", 30, -3)), 2);
        EXPECT_EQ(store.Store(Trace("d", 20, -4)), 3);
        EXPECT_EQ(store.Store(Trace("e", 0, -5)), 0);
        EXPECT_EQ(store.Store(Trace("f", -1, -6)), 2);
        EXPECT_TRUE(store.SetVisible(1, false));
        EXPECT_TRUE(store.Remove(3));
        EXPECT_FALSE(store.Remove(3));
        EXPECT_FALSE(QFile::exists(store.FileOf(3)));
        EXPECT_TRUE(store.AnyVisible());
    }
    // The next run finds them as they were.
    ReferenceStore again(dir.path());
    again.Load();
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Trace(0)->name, QStringLiteral("e"));
    EXPECT_EQ(again.Trace(1)->name, QStringLiteral("b"));
    EXPECT_FALSE(again.Trace(1)->visible);
    EXPECT_EQ(again.Trace(2)->name, QStringLiteral("f"));
    EXPECT_EQ(again.Trace(2)->curve1[1], -6.0f);
    EXPECT_FALSE(again.Trace(3));
    EXPECT_FALSE(again.Trace(7));

    // A damaged file is told, moved aside with its content kept, and its place is free again;
    // no other is harmed.
    QFile f(again.FileOf(1));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("ZORVATONE REFERENCE 1\nCURVES=1\nPOINTS\n1\tx\n");
    f.close();
    const QStringList damaged = again.Load();
    EXPECT_EQ(damaged, QStringList{again.FileOf(1)});
    EXPECT_EQ(again.Count(), 2);
    EXPECT_FALSE(again.Trace(1));
    EXPECT_FALSE(again.Blocked(1));
    QFile aside(QDir(dir.path()).filePath(QStringLiteral("zvref2.bad")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("ZORVATONE REFERENCE 1\nCURVES=1\nPOINTS\n1\tx\n"));
    EXPECT_TRUE(again.Load().isEmpty());
    EXPECT_EQ(again.Store(Trace("g", -2, -7)), 1);
}

TEST(ReferenceStoreTest, ADamagedFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    QTemporaryDir dir;
    ReferenceStore store(dir.path());
    for (int s = 0; s < ReferenceStore::kMaxTraces; ++s) {
        QFile f(store.FileOf(s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(s == 2 ? QByteArray("no trace") : QByteArray(10, '\0'));
    }
    // A folder (not empty) where the third file would be moved aside: it stays where it is.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("zvref3.bad/inside")));
    EXPECT_EQ(store.Load().size(), 4);
    EXPECT_TRUE(store.Blocked(2));
    EXPECT_FALSE(store.Blocked(0));
    for (int n = 0; n < 3; ++n)
        EXPECT_NE(store.Store(Trace("x", n, -1)), 2);
    EXPECT_EQ(store.Count(), 3);
    // The fourth replaces the oldest, never the blocked place.
    EXPECT_NE(store.Store(Trace("y", -5, -1)), 2);
    QFile kept(store.FileOf(2));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("no trace"));
}

TEST(ReferenceStoreTest, WhatAFileCannotHoldIsMadeSoAndComesBackAfterARestart)
{
    QTemporaryDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    ReferenceTrace t = Trace("edges", 0, 0);
    // Frequencies far closer than a thousandth of a hertz, then one that falls and one of no number.
    t.x = {20.0f, 20.0001f, 20.0002f, 1.0e5f, 10.0f, std::nanf("")};
    t.curve1 = {-inf, std::nanf(""), inf, -123.456789f, 1, 2};
    t.curve2 = {1, 2};  // shorter than its frequencies
    {
        ReferenceStore store(dir.path());
        store.Load();
        EXPECT_EQ(store.Store(t), 0);
        ReferenceTrace none = Trace("no curves", 0, 0);
        none.curve1.clear();
        EXPECT_EQ(store.Store(none), -1);
        ReferenceTrace noPoints = Trace("no points", 0, 0);
        noPoints.x = {std::nanf(""), 1, 2, 3};
        EXPECT_EQ(store.Store(noPoints), -1);
        EXPECT_EQ(store.Count(), 1);
    }
    ReferenceStore again(dir.path());
    EXPECT_TRUE(again.Load().isEmpty());
    ASSERT_TRUE(again.Trace(0));
    EXPECT_EQ(again.Trace(0)->x, (std::vector<float>{20.0f, 20.0001f, 20.0002f, 1.0e5f}));
    EXPECT_EQ(again.Trace(0)->curve1, (std::vector<float>{-1.0e6f, -1.0e6f, 1.0e6f, -123.456789f}));
    EXPECT_EQ(again.Trace(0)->curve2, (std::vector<float>{1, 2, -1.0e6f, -1.0e6f}));
}

TEST(ReferenceStoreTest, AStoreThatCannotWriteLeavesEverythingAsItWas)
{
    QTemporaryDir dir;
    // The files would go into a folder that does not exist (and cannot be made by a save).
    ReferenceStore store(QDir(dir.path()).filePath(QStringLiteral("missing/deeper")));
    store.Load();
    EXPECT_EQ(store.Store(Trace("a", 0, -1)), -1);
    EXPECT_EQ(store.Count(), 0);
}

}  // namespace
