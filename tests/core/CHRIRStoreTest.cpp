/*
 * Checks how CHRIRStore reads head-related impulse responses from text files and answers direction
 * lookups. LoadHRIRFile takes a header line and one direction line per record, converting taps and
 * delays from 44100 Hz to the scene rate with libresample; LoadPCAFile first reads a basis of
 * vectors, then coefficient records whose delays stay as written. A grid of cells lists the
 * nearest records for each grid point, and GetNearestHRIR, GetInterpolatedHRIR and
 * InterpolateCoefficients answer from it, scaling gain and delay with distance. Failed loads are
 * checked for what they keep of the previous set, and a shared KEMAR set checks measured
 * behaviour.
 */
#include "engine/CHRIRStore.h"
#include "engine/SoundSpeed.h"

#include <gtest/gtest.h>
#include <libresample.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;

std::string WriteFile(const std::string& text)
{
    // The process id plus a per-process counter keeps paths apart between tests and between test
    // processes sharing the folder.
    static int serial = 0;
    const std::string path =
        testing::TempDir() + "hrirstore_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    // The temporary stream is flushed and closed at the end of this statement, before the load
    // opens the path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The file is read whole by the load and removed after it: the temporary folder is shared.
bool LoadText(CHRIRStore& store, const std::string& text, float rate = 44100.0f)
{
    const std::string path = WriteFile(text);
    const bool loaded = store.LoadHRIRFile(path.c_str(), rate);
    std::remove(path.c_str());
    return loaded;
}

bool LoadPCAText(CHRIRStore& store, const std::string& text, float rate = 44100.0f)
{
    const std::string path = WriteFile(text);
    const bool loaded = store.LoadPCAFile(path.c_str(), rate);
    std::remove(path.c_str());
    return loaded;
}

// Header of the direction section; its CRLF ending loads like a plain line end.
const std::string kHeader = "SUBJECT,AZIMUTH,ELEVATION,TAPS,DL,DR\r\n";

std::vector<float> Taps(const float* p, int n)
{
    return std::vector<float>(p, p + n);
}

// Reference conversion straight through the library: one converter, all samples, last block.
std::vector<float> Resampled(std::vector<float> in, double rate)
{
    // Room for rate / 44100 times the input plus one sample; resample_process returns how many it
    // wrote.
    std::vector<float> out(static_cast<size_t>(rate * in.size() / 44100.0 + 1));
    // Minimum and maximum factor are the one fixed ratio, such as 48000 / 44100, about 1.088.
    void* r = resample_open(1, rate / 44100.0, rate / 44100.0);
    int used = 0;
    // The last flag set to 1 flushes the converter, so the tail comes out in this single call.
    const int n = resample_process(r, rate / 44100.0, in.data(), static_cast<int>(in.size()), 1, &used,
                                   out.data(), static_cast<int>(out.size()));
    resample_close(r);
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(HRIRFile, ReadsADirectionLine)
{
    CHRIRStore store;
    // Fields: subject, azimuth and elevation in degrees, tap count, left and right delay, then
    // count left taps and count right taps.
    ASSERT_TRUE(LoadText(store, kHeader + "s1,90,0,2,10,20,0.5,0.25,0.125,0.0625\r\n"));
    ASSERT_EQ(store.records.size(), 1u);
    const CHRIR& h = *store.records[0];
    // Degrees become radians: 90 gives pi / 2.
    EXPECT_FLOAT_EQ(h.azimuth, kPi / 2);
    EXPECT_EQ(h.elevation, 0.0f);
    EXPECT_EQ(Taps(h.left, h.count), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(Taps(h.right, h.count), (std::vector<float>{0.125f, 0.0625f}));
    EXPECT_EQ(h.leftDelay, 10.0f);
    EXPECT_EQ(h.rightDelay, 20.0f);
    // At the file's own rate taps and delays pass unchanged, and a plain set has no basis terms.
    EXPECT_EQ(store.rate, 44100.0f);
    EXPECT_EQ(store.termCount, 0);
}

TEST(HRIRFile, ConvertsTapsAndDelaysToTheSceneRate)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + "s1,90,0,2,10,20,0.5,0.25,0.125,0.0625\n", 48000.0f));
    const CHRIR& h = *store.records[0];
    // Delays scale by 48000 / 44100: 10 becomes 10.884354 and 20 becomes 21.768707.
    EXPECT_FLOAT_EQ(h.leftDelay, 10.884354f);
    EXPECT_FLOAT_EQ(h.rightDelay, 21.768707f);
    const std::vector<float> left = Resampled({0.5f, 0.25f}, 48000.0);
    const std::vector<float> right = Resampled({0.125f, 0.0625f}, 48000.0);
    // The converted count is the converter's output length for two samples, here taken from the
    // right ear.
    ASSERT_EQ(h.count, static_cast<int>(right.size()));
    EXPECT_EQ(Taps(h.left, h.count), left);
    EXPECT_EQ(Taps(h.right, h.count), right);
}

TEST(HRIRFile, DirectionsFoldAndFieldsReadLikeAtof)
{
    struct Case {
        const char* line;
        float azimuth, elevation;
    };
    // Expected directions are in radians; elevation 120 comes back as 60 degrees with the azimuth
    // turned to 180.
    const Case cases[] = {
        {"s,0,120,0,0,0", static_cast<float>(kPi), static_cast<float>(kPi / 3)},
        {"s,45,60,0,0,0", 1.1071488f, static_cast<float>(kPi / 3)},
        {"s,30,0,0,0,0", static_cast<float>(kPi / 6), 0.0f},
        {"s,,30,,0,0", static_cast<float>(kPi / 6), 0.0f},    // runs of commas are one separator
        {"s, 30deg,0x", static_cast<float>(kPi / 6), 0.0f},   // blanks skipped, trailing text ignored
        {"s,abc,-45", 0.0f, static_cast<float>(-kPi / 4)},    // no number reads 0
        {"", 0.0f, 0.0f},                                     // blank line: a record at (0, 0)
    };
    for (const Case& c : cases) {
        CHRIRStore store;
        ASSERT_TRUE(LoadText(store, kHeader + c.line + "\n")) << c.line;
        ASSERT_EQ(store.records.size(), 1u);
        EXPECT_NEAR(store.records[0]->azimuth, c.azimuth, 1e-6) << c.line;
        EXPECT_NEAR(store.records[0]->elevation, c.elevation, 1e-6) << c.line;
        // Every case reads a count of 0, whether the field holds 0 or is absent.
        EXPECT_EQ(store.records[0]->count, 0) << c.line;
    }
}

TEST(HRIRFile, HeaderTestsAreExactAndLeaveTheRecords)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + "s,10,0,1,0,0,1,1\n"));
    // Lowercase, a space after the comma, a cut-off name, and no header at all before a direction
    // line each fail.
    for (const char* header : {"subject,azimuth\n", "SUBJECT, AZIMUTH\n", "SUBJECT,AZIMUT\n", ""}) {
        EXPECT_FALSE(LoadText(store, std::string(header) + "s,20,0,1,0,0,1,1\n", 48000.0f)) << header;
        // A load that opens its file keeps its rate even when the header then fails; the records
        // stay those of the first load, at 10 degrees.
        EXPECT_EQ(store.rate, 48000.0f);
        ASSERT_EQ(store.records.size(), 1u);
        EXPECT_FLOAT_EQ(store.records[0]->azimuth, static_cast<float>(kPi / 18));
    }
    // A file that cannot be opened leaves the rate as it was.
    EXPECT_FALSE(store.LoadHRIRFile("/nonexistent/set.hrir", 22050.0f));
    EXPECT_EQ(store.rate, 48000.0f);
    // A zero or NaN rate fails even with a valid header.
    EXPECT_FALSE(LoadText(store, kHeader, 0.0f));
    EXPECT_FALSE(LoadText(store, kHeader, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(store.records.size(), 1u);
}

TEST(HRIRFile, CorruptCountsFailAndKeepThePreviousSet)
{
    // Each bad count follows a good line, so the failure must also drop that line's record.
    const std::string lines[] = {
        "s,0,0,-1,0,0,1,1",         // negative
        "s,0,0,3,0,0,1,2,3,4,5",    // one value short: cut off
        "s,0,0,2147483647,0,0,1,1", // absurd
        "s,0,0,99999999999,0,0,1",  // beyond int
    };
    for (const std::string& bad : lines) {
        CHRIRStore store;
        ASSERT_TRUE(LoadText(store, kHeader + "s,10,0,1,0,0,1,1\n"));
        EXPECT_FALSE(LoadText(store, kHeader + "s,20,0,1,0,0,1,1\n" + bad + "\n")) << bad;
        ASSERT_EQ(store.records.size(), 1u);
        CHRIR h;
        // Nearest to 0.2 rad, about 11.5 degrees, is the 10-degree record, whose single tap gives
        // count 1.
        store.GetNearestHRIR(0.2f, 0.0f, 1.0f, 1.0f, 44100.0, &h);
        EXPECT_EQ(h.count, 1);
    }
}

TEST(HRIRFile, NonFiniteValuesAndDelaysNoLineHoldsFailAndKeepThePreviousSet)
{
    const std::string lines[] = {
        "s,0,0,2,nan,0,1,1,1,1",   // delay
        "s,0,0,2,0,inf,1,1,1,1",   // delay
        "s,0,0,2,1e39,0,1,1,1,1",  // beyond float
        "s,0,0,2,3e9,0,1,1,1,1",   // finite, beyond int
        "s,0,0,2,0,-65000,1,1,1,1", // longer than a delay line, either way
        "s,0,0,2,0,0,1,-inf,1,1",  // left tap
        "s,0,0,2,0,0,1,1,1,NAN",   // right tap
        "s,0,0,2,0,0,1,1,3.5e38,1", // beyond float
        "s,0,0,2,0,0,1,1,1000.5,1", // a tap beyond 1000
        "s,nan,0,2,0,0,1,1,1,1",   // azimuth
        "s,0,infinity,2,0,0,1,1,1,1", // elevation
    };
    for (const std::string& bad : lines) {
        // Each bad value must fail both at the file's own rate and when converted to 48000.
        for (float rate : {44100.0f, 48000.0f}) {
            CHRIRStore store;
            ASSERT_TRUE(LoadText(store, kHeader + "s,10,0,1,0,0,1,1\n"));
            EXPECT_FALSE(LoadText(store, kHeader + "s,20,0,1,0,0,1,1\n" + bad + "\n", rate)) << bad;
            ASSERT_EQ(store.records.size(), 1u);
            EXPECT_FLOAT_EQ(store.records[0]->azimuth, static_cast<float>(10 * kPi / 180));
            // The grid still lists the old record too, so a failed load leaves no half-built
            // cells.
            EXPECT_EQ(store.Cell(0, 0)[0].record, store.records[0].get());
        }
    }
    // The longest delay a source's input line gives, and one that only leaves it once scaled to
    // the rate.
    CHRIRStore store;
    // 64999 either way is accepted at 44100, while -65000 above fails.
    EXPECT_TRUE(LoadText(store, kHeader + "s,0,0,1,64999,-64999,1,1\n"));
    EXPECT_TRUE(LoadText(store, kHeader + "s,0,0,1,60000,0,1,1\n"));
    // Scaled by 48000 / 44100, 60000 becomes about 65306, past that limit.
    EXPECT_FALSE(LoadText(store, kHeader + "s,0,0,1,60000,0,1,1\n", 48000.0f));
}

TEST(HRIRFile, LongLinesAndTextInNumbersAreRead)
{
    std::string line = "s,0,0,20000,1,2";
    // Even values are 0.5 and odd ones x: about 120000 characters in one line, with text where
    // numbers belong.
    for (int i = 0; i < 40000; ++i)
        line += i % 2 ? ",x" : ",0.5";
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + line + "\n"));
    const CHRIR& h = *store.records[0];
    ASSERT_EQ(h.count, 20000);
    EXPECT_EQ(h.left[0], 0.5f);
    // x holds no number and reads 0.
    EXPECT_EQ(h.left[1], 0.0f);
    // The last right tap is value 39999, an odd one, so x.
    EXPECT_EQ(h.right[19999], 0.0f);
}

// Builds a basis section of terms unit vectors of the given length, vector k holding its 1 at
// position k - 1.
std::string Basis(int terms, int length)
{
    std::string text = "SUBJECT,COEFF,INDEX,LENGTH\n";
    for (int k = 1; k <= terms; ++k) {
        text += "p," + std::to_string(k) + "," + std::to_string(length);
        for (int i = 0; i < length; ++i)
            text += i == k - 1 ? ",1" : ",0";
        text += "\n";
    }
    return text;
}

TEST(PCAFile, ReadsBasisAndCoefficientsWithoutRescalingDelays)
{
    CHRIRStore store;
    // A basis of 2 vectors, 3 long, then one direction line whose 2 values per ear are
    // coefficients, loaded at 48000.
    ASSERT_TRUE(LoadPCAText(store, Basis(2, 3) + kHeader + "s,0,0,2,4,5,0.5,0.25,1,2\n", 48000.0f));
    EXPECT_EQ(store.termCount, 2);
    const std::vector<float> converted = Resampled({1, 0, 0}, 48000.0);
    // Basis vectors are converted to the scene rate, so their length is the converter's output for
    // 3 samples.
    EXPECT_EQ(store.basisLength, static_cast<int>(converted.size()));
    EXPECT_EQ(Taps(store.basis[0].data(), store.basisLength), converted);
    const CHRIR& h = *store.records[0];
    EXPECT_EQ(h.count, 2);
    // Coefficient records keep their delays as written: 4 stays 4 at 48000, where a plain record
    // would scale it.
    EXPECT_EQ(h.leftDelay, 4.0f);
    EXPECT_EQ(h.rightDelay, 5.0f);
    EXPECT_EQ(Taps(h.left, 2), (std::vector<float>{0.5f, 0.25f}));
}

TEST(PCAFile, BrokenSectionsFailWithTheDocumentedState)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + "s,10,0,1,0,0,1,1\n"));
    // Second basis line carries index 3: one vector stays, the records stay.
    std::string text = "SUBJECT,COEFF\np,1,2,1,0\np,3,2,0,1\n" + kHeader + "s,0,0,2,0,0,1,1,1,1\n";
    // SUBJECT,COEFF alone passes as the basis header, as the full one from Basis does.
    EXPECT_FALSE(LoadPCAText(store, text));
    EXPECT_EQ(store.termCount, 1);
    EXPECT_EQ(store.basisLength, 2);
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_FLOAT_EQ(store.records[0]->azimuth, static_cast<float>(kPi / 18));

    // No direction header after the basis: the new basis stays.
    EXPECT_FALSE(LoadPCAText(store, Basis(3, 4)));
    EXPECT_EQ(store.termCount, 3);
    // SUBJECTS is not the direction header, so this load fails after its 2-vector basis is taken.
    EXPECT_FALSE(LoadPCAText(store, Basis(2, 4) + "SUBJECTS\n"));
    EXPECT_EQ(store.termCount, 2);
    // SUBJECT,COEF fails the basis header, so nothing changes and termCount stays 2.
    EXPECT_FALSE(LoadPCAText(store, "SUBJECT,COEF\n" + Basis(1, 1)));
    EXPECT_EQ(store.termCount, 2);
    // A basis line whose length exceeds its values, and a blank one, end the basis there.
    EXPECT_FALSE(LoadPCAText(store, "SUBJECT,COEFF\np,1,1,1\np,2,5,1\n"));
    // The line claiming 5 values ends the basis after vector 1.
    EXPECT_EQ(store.termCount, 1);
    EXPECT_FALSE(LoadPCAText(store, "SUBJECT,COEFF\np,1,1,1\n\n"));
    EXPECT_EQ(store.termCount, 1);
    // Mixed state: coefficient records of another set, all lookups stay inside their arrays.
    CHRIR h;
    // The store now pairs a 1-term basis with the plain records of the first load, each holding
    // one tap per ear.
    store.GetInterpolatedHRIR(0.1f, 0.0f, 1.0f, 1.0f, 44100.0, &h);
    EXPECT_EQ(h.count, store.basisLength);
    store.GetNearestHRIR(0.1f, 0.0f, 1.0f, 1.0f, 44100.0, &h);
    store.InterpolateCoefficients(0.1f, 0.0f, &h);
    // The coefficient output is at least termCount long, so every term can be read from it.
    EXPECT_GE(h.count, store.termCount);
}

TEST(PCAFile, NonFiniteValuesFailWithTheDocumentedState)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + "s,10,0,1,0,0,1,1\n"));
    // A basis value that cannot be rendered fails as an index out of sequence: the vectors before
    // it stay.
    for (const char* bad : {"nan", "-2e3"}) {
        // Both a NaN and the finite -2e3 in vector 2 fail the load.
        EXPECT_FALSE(LoadPCAText(store, "SUBJECT,COEFF\np,1,2,1,0\np,2,2,0," + std::string(bad) + "\n" + kHeader +
                                            "s,0,0,2,0,0,1,0,1,0\n"))
            << bad;
        EXPECT_EQ(store.termCount, 1);
        ASSERT_EQ(store.basis.size(), 1u);
        ASSERT_EQ(store.records.size(), 1u);
    }
    // A coefficient or delay of a direction line: the new basis stays, the records too.
    for (const char* bad : {"s,0,0,2,0,0,1,inf,1,0", "s,0,0,2,-inf,0,1,0,1,0", "s,0,0,2,0,0,1,0,1,1e39",
                            "s,0,0,2,0,0,1,0,1,-2e3", "s,0,0,2,0,3e9,1,0,1,0"}) {
        // Basis(2, 3) and a good line at 5 degrees come before the bad one; the good line's record
        // is not kept either.
        EXPECT_FALSE(LoadPCAText(store, Basis(2, 3) + kHeader + "s,5,0,2,0,0,1,0,1,0\n" + bad + "\n")) << bad;
        EXPECT_EQ(store.termCount, 2);
        ASSERT_EQ(store.records.size(), 1u);
        EXPECT_FLOAT_EQ(store.records[0]->azimuth, static_cast<float>(10 * kPi / 180));
    }
}

TEST(PCAFile, ShortBasisVectorsAndCoefficientRunsReadAsZero)
{
    // Vector 1 shorter than the basis length; direction lines with fewer than K coefficients and
    // a blank one.
    const std::string text = "SUBJECT,COEFF\np,1,1,2\np,2,3,0,0,1\np,3,3,1,1,1\n" + kHeader +
                             "s,0,0,1,0,0,1,3\ns,5,0,2,0,0,1,1,1,1\n\n";
    CHRIRStore store;
    // Vector 1 has length 1 with value 2, vector 2 is 0, 0, 1, vector 3 is 1, 1, 1; the first
    // record has count 1, coefficient 1 left and 3 right.
    ASSERT_TRUE(LoadPCAText(store, text));
    // The basis length is 3 though vector 1 holds one value; the check below sees every vector at
    // least that long.
    EXPECT_EQ(store.basisLength, 3);
    for (const auto& v : store.basis)
        EXPECT_GE(v.size(), 3u);
    CHRIR out;
    store.ReconstructHRIR(*store.records[0], &out);
    // Left is 1 times vector 1, giving 2, 0, 0; right is 3 times it, giving 6, 0, 0; the
    // coefficients not given count as 0.
    EXPECT_EQ(Taps(out.left, 3), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(Taps(out.right, 3), (std::vector<float>{6, 0, 0}));
    // Whichever records surround the query, including the blank line's record at (0, 0) and ones
    // with fewer than 3 coefficients, results keep the basis length.
    for (float azimuth : {0.0f, 0.05f, 0.1f, -3.0f}) {
        store.GetInterpolatedHRIR(azimuth, 0.0f, 1.0f, 1.0f, 44100.0, &out);
        EXPECT_EQ(out.count, 3);
        store.InterpolateCoefficients(azimuth, 0.0f, &out);
        EXPECT_GE(out.count, store.termCount);
    }
}

TEST(CHRIRStore, EmptyStoresDeliverSilence)
{
    // Four ways to hold no records: never loaded, cleared, header only, and a basis without
    // direction lines.
    CHRIRStore never;
    CHRIRStore cleared;
    ASSERT_TRUE(LoadText(cleared, kHeader + "s,0,0,1,0,0,1,1\n"));
    cleared.Clear();
    CHRIRStore headerOnly;
    ASSERT_TRUE(LoadText(headerOnly, kHeader));
    CHRIRStore pcaWithoutDirections;
    ASSERT_TRUE(LoadPCAText(pcaWithoutDirections, Basis(4, 4) + kHeader));
    for (CHRIRStore* store : {&never, &cleared, &headerOnly, &pcaWithoutDirections}) {
        // Even a NaN azimuth must give silence.
        for (float azimuth : {0.0f, 3.1415927f, std::numeric_limits<float>::quiet_NaN()}) {
            CHRIR a, b;
            // With no records the nearest lookup reports angle 0 and a single zero tap per ear.
            EXPECT_EQ(store->GetNearestHRIR(azimuth, 0.2f, 1.0f, 1.0f, 44100.0, &a), 0.0f);
            // Asked at distance 0, the interpolated lookup still gives a zero delay.
            store->GetInterpolatedHRIR(azimuth, 0.2f, 0.0f, 1.0f, 44100.0, &b);
            for (const CHRIR* h : {&a, &b}) {
                ASSERT_EQ(h->count, 1);
                EXPECT_EQ(h->left[0], 0.0f);
                EXPECT_EQ(h->right[0], 0.0f);
                EXPECT_EQ(h->leftDelay, 0.0f);
            }
        }
    }
    CHRIR c;
    // With four terms loaded, the coefficients come back as four zeros.
    pcaWithoutDirections.InterpolateCoefficients(0.0f, 0.0f, &c);
    ASSERT_EQ(c.count, 4);
    EXPECT_EQ(Taps(c.left, 4), std::vector<float>(4, 0.0f));
}

TEST(AngularDistance, MatchesTheAngleBetweenUnitVectors)
{
    // Reference: acos of the dot product of unit vectors x = cos e sin a, y = cos e cos a, z = sin
    // e, clamped so rounding past ±1 cannot yield NaN.
    auto vectorAngle = [](double a1, double e1, double a2, double e2) {
        const double dot = std::cos(e1) * std::sin(a1) * std::cos(e2) * std::sin(a2) +
                           std::cos(e1) * std::cos(a1) * std::cos(e2) * std::cos(a2) + std::sin(e1) * std::sin(e2);
        return std::acos(std::clamp(dot, -1.0, 1.0));
    };
    // A 1 rad step on the equator, a far pair, two points near a pole across the ±pi seam,
    // identical directions, and pole to pole.
    const float cases[][4] = {{0, 0, 1, 0}, {0.3f, 0.2f, -2.9f, -0.7f}, {3.1f, 1.5f, -3.1f, 1.5f},
                              {1, 0.5f, 1, 0.5f}, {0, -1.5707964f, 2, 1.5707964f}};
    for (const auto& c : cases) {
        const float angle = AngularDistance(c[0], c[1], c[2], c[3]);
        EXPECT_NEAR(angle, vectorAngle(c[0], c[1], c[2], c[3]), 1e-5);
        // Swapping the two directions gives exactly the same float.
        EXPECT_EQ(angle, AngularDistance(c[2], c[3], c[0], c[1]));
    }
}

// A two-tap record: left holds tap and 0, right holds -tap and 1, both delays equal, angles in
// whole degrees.
std::string Line(int azimuth, int elevation, float tap, float delay = 0.0f)
{
    return "s," + std::to_string(azimuth) + "," + std::to_string(elevation) + ",2," + std::to_string(delay) + "," +
           std::to_string(delay) + "," + std::to_string(tap) + ",0," + std::to_string(-tap) + ",1\n";
}

TEST(CHRIRStore, OneRecordAnswersEveryLookupWithDistanceTerms)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + Line(40, 10, 0.5f, 3.0f)));
    // Every cell lists the one record first and nothing after it.
    for (int i = 0; i < CHRIRStore::kGridAzimuths; ++i)
        for (int j = 0; j < CHRIRStore::kGridElevations; ++j) {
            const CHRIRStore::Slot* cell = store.Cell(i, j);
            ASSERT_EQ(cell[0].record, store.records[0].get());
            ASSERT_EQ(cell[1].record, nullptr);
        }
    for (float azimuth : {-2.0f, 0.7f, 3.1415927f}) {
        CHRIR nearest, interpolated;
        store.GetNearestHRIR(azimuth, 0.0f, 1.0f, 1.0f, 44100.0, &nearest);
        EXPECT_EQ(Taps(nearest.left, 2), Taps(store.records[0]->left, 2));
        EXPECT_EQ(nearest.leftDelay, 3.0f);
        store.GetInterpolatedHRIR(azimuth, 0.0f, 1.0f, 1.0f, 44100.0, &interpolated);
        // With distance and the fourth argument both 1, interpolating from a single record returns
        // its taps unscaled.
        EXPECT_FLOAT_EQ(interpolated.left[0], 0.5f);
        EXPECT_FLOAT_EQ(interpolated.right[0], -0.5f);
        EXPECT_FLOAT_EQ(interpolated.azimuth, store.records[0]->azimuth);
#ifdef ORVANTA_SERVER
        EXPECT_FLOAT_EQ(interpolated.leftDelay, 3.0f + 132.03593f);
#else
        EXPECT_FLOAT_EQ(interpolated.leftDelay, 3.0f + 133.63636f);
#endif
        // Gain over distance, and the nearest delay counts the distance beyond one metre.
        store.GetNearestHRIR(azimuth, 0.0f, 4.0f, 2.0f, 44100.0, &nearest);
        // Distance 4 with the fourth argument 2 scales the 0.5 tap by 2 / 4 to 0.25.
        EXPECT_FLOAT_EQ(nearest.left[0], 0.25f);
        EXPECT_FLOAT_EQ(nearest.leftDelay, static_cast<float>(3.0 + 3.0 * 44100.0 / SOUND_SPEED));
    }
}

TEST(CHRIRStore, GridListsNearestRecordsInFileOrderOnTies)
{
    // Grid point of cell (46, 22): azimuth -180 + 4 * 46 = 4, elevation -90 + 4 * 22 = -2 degrees.
    // Records 1 and 2 share a direction, so their angles tie exactly.
    CHRIRStore store;
    // File order: record 0 at 30, records 1 and 2 at 6, record 3 at 4, record 4 at -60, record 5
    // at 90 and record 6 at 100 degrees azimuth, all at -2 elevation.
    ASSERT_TRUE(LoadText(store, kHeader + Line(30, -2, 1) + Line(6, -2, 2) + Line(6, -2, 3) + Line(4, -2, 4) +
                                    Line(-60, -2, 5) + Line(90, -2, 6) + Line(100, -2, 7)));
    const CHRIRStore::Slot* cell = store.Cell(46, 22);
    const float gridAzimuth = static_cast<float>(46 * 2 * kPi / 90 - kPi);
    const float gridElevation = static_cast<float>(22 * kPi / 45 - kPi / 2);
    // From the grid point: record 3 at 0, records 1 and 2 at about 2 degrees in file order, record
    // 0 at 26, record 4 at 64; records 5 and 6 fall outside the five.
    const int expected[] = {3, 1, 2, 0, 4};
    for (int s = 0; s < CHRIRStore::kSlots; ++s) {
        EXPECT_EQ(cell[s].record, store.records[expected[s]].get()) << s;
        // The stored angle equals AngularDistance from the grid point to the record, bit for bit.
        EXPECT_EQ(cell[s].angle, AngularDistance(gridAzimuth, gridElevation, cell[s].record->azimuth,
                                                 cell[s].record->elevation));
    }
    // Exactly at a record: its weight uses 0.001 rad and dominates; the nearest lookup finds it at 0.
    CHRIR h;
    const CHRIR& at = *store.records[3];
    store.GetInterpolatedHRIR(at.azimuth, at.elevation, 1.0f, 1.0f, 44100.0, &h);
    // t is the angle from record 3 to records 1 and 2, about 2 degrees or 0.0349 rad.
    const float t = AngularDistance(store.records[1]->azimuth, store.records[1]->elevation, at.azimuth, at.elevation);
    // Inverse-angle weights over the three nearest: 1000 for record 3 and 1 / t, about 28.6, for
    // each of the other two, so w is about 0.946.
    const double w = 1.0 / 0.001 / (1.0 / 0.001 + 2.0 / t);
    // Record 3's tap 4 takes weight w, and taps 2 and 3 share the rest equally.
    EXPECT_NEAR(h.left[0], w * 4 + (1 - w) / 2 * (2 + 3), 1e-5);
    EXPECT_EQ(store.GetNearestHRIR(at.azimuth, at.elevation, 1.0f, 1.0f, 44100.0, &h), 0.0f);
    EXPECT_EQ(h.left[0], 4.0f);
}

TEST(CHRIRStore, AzimuthMinusPiUsesTheFirstCellsAndPlusPiSearchesAll)
{
    // Five records around the grid point (-180, -2) degrees fill cell (0, 22); a sixth at
    // (180, 1) is farther from that point and is not listed, though it is the query's nearest.
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + Line(180, -3, 1) + Line(179, -3, 2) + Line(-179, -3, 3) +
                                    Line(178, -3, 4) + Line(-178, -3, 5) + Line(180, 1, 6)));
    const float elevation = static_cast<float>(kPi / 180);
    CHRIR h;
    // At -pi the query uses cell (0, 22), whose nearest listed record is record 0 at (180, -3), 4
    // degrees below the query.
    const float inCell = store.GetNearestHRIR(static_cast<float>(-kPi), elevation, 1.0f, 1.0f, 44100.0, &h);
    EXPECT_EQ(h.left[0], 1.0f);
    EXPECT_NEAR(inCell, 4.0 * kPi / 180, 1e-5);
    // Searching every record finds record 5 at (180, 1), at an angle near 0.
    const float searched = store.GetNearestHRIR(static_cast<float>(kPi), elevation, 1.0f, 1.0f, 44100.0, &h);
    EXPECT_EQ(h.left[0], 6.0f);
    EXPECT_LT(searched, 1e-5f);
}

TEST(CHRIRStore, InterpolateCoefficientsLeavesPlainSetsAlone)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + Line(0, 0, 1)));
    CHRIR h;
    h.azimuth = 7.0f;
    // A plain set has no terms: the call returns 0 and leaves every field of h as it was.
    EXPECT_EQ(store.InterpolateCoefficients(0.0f, 0.0f, &h), 0.0f);
    EXPECT_EQ(h.azimuth, 7.0f);
    EXPECT_EQ(h.left, nullptr);
}

TEST(CHRIRStore, LookupsKeepTheOutArraysWhileTheCountHolds)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + Line(0, 0, 1) + Line(20, 0, 2)));
    CHRIR h;
    // The first lookup sizes h's arrays; later lookups with the same tap count write into them.
    store.GetInterpolatedHRIR(0.1f, 0.0f, 1.0f, 1.0f, 44100.0, &h);
    const float* left = h.left;
    store.GetNearestHRIR(0.3f, 0.0f, 2.0f, 1.0f, 44100.0, &h);
    store.GetInterpolatedHRIR(-1.0f, 0.5f, 3.0f, 1.0f, 44100.0, &h);
    EXPECT_EQ(h.left, left);
    ASSERT_TRUE(LoadText(store, kHeader + "s,0,0,3,0,0,1,2,3,4,5,6\n"));
    store.GetNearestHRIR(0.3f, 0.0f, 2.0f, 1.0f, 44100.0, &h);
    EXPECT_EQ(h.count, 3);
    // The new set's left taps are 1, 2, 3; distance 2 with the fourth argument 1 halves the third
    // to 1.5.
    EXPECT_EQ(h.left[2], 1.5f);
}

TEST(CHRIRStore, NearDistancesStayFiniteAndDelaysNonNegative)
{
    CHRIRStore store;
    ASSERT_TRUE(LoadText(store, kHeader + Line(0, 0, 1) + Line(20, 0, 2)));
    // Zero, negative, tiny and NaN distances.
    for (float d : {0.0f, -1.0f, 0.01f, std::numeric_limits<float>::quiet_NaN()}) {
        CHRIR a, b;
        store.GetNearestHRIR(0.1f, 0.0f, d, 1.0f, 44100.0, &a);
        store.GetInterpolatedHRIR(0.1f, 0.0f, d, 1.0f, 44100.0, &b);
        for (const CHRIR* h : {&a, &b}) {
            EXPECT_TRUE(std::isfinite(h->left[0]) && std::isfinite(h->right[1])) << d;
            EXPECT_TRUE(std::isfinite(h->leftDelay)) << d;
            EXPECT_GE(h->leftDelay, 0.0f) << d;
        }
    }
}

// The measured KEMAR set, loaded once per rate for the tests below.
class Kemar : public testing::Test
{
protected:
    static CHRIRStore& Plain(float rate)
    {
        // Static stores per rate, shared by every Kemar test; any rate other than 44100 uses the
        // 48000 store.
        static CHRIRStore at44, at48;
        return Loaded(rate == 44100.0f ? at44 : at48, rate, false);
    }
    static CHRIRStore& PCA(float rate)
    {
        static CHRIRStore at44, at48;
        return Loaded(rate == 44100.0f ? at44 : at48, rate, true);
    }

private:
    static CHRIRStore& Loaded(CHRIRStore& store, float rate, bool pca)
    {
        // Loaded on first use; a store that is still empty, including one whose load failed, is
        // loaded again on the next call.
        if (store.records.empty()) {
            const std::string dir = ORVANTA_DATA_DIR "/hrir/";
            const bool ok = pca ? store.LoadPCAFile((dir + "kemar.hrpca").c_str(), rate)
                                : store.LoadHRIRFile((dir + "kemar.hrir").c_str(), rate);
            EXPECT_TRUE(ok);
        }
        return store;
    }
};

TEST_F(Kemar, LoadsAtBothRates)
{
    // The converted length depends only on the input count, so 256 zeros give the tap count at
    // 48000.
    const int converted = static_cast<int>(Resampled(std::vector<float>(256, 0.0f), 48000.0).size());
    for (float rate : {44100.0f, 48000.0f}) {
        const int taps = rate == 44100.0f ? 256 : converted;
        CHRIRStore& plain = Plain(rate);
        // 710 directions in both files; PCA records hold 32 coefficients, one per term.
        ASSERT_EQ(plain.records.size(), 710u);
        EXPECT_EQ(plain.termCount, 0);
        for (const auto& r : plain.records)
            ASSERT_EQ(r->count, taps);
        CHRIRStore& pca = PCA(rate);
        ASSERT_EQ(pca.records.size(), 710u);
        EXPECT_EQ(pca.termCount, 32);
        EXPECT_EQ(pca.basisLength, taps);
        EXPECT_EQ(pca.records[0]->count, 32);
    }
}

// Against a plain search per cell: a stable sort by angle from the grid point.
void ExpectGridHoldsTheFiveNearest(const CHRIRStore& store)
{
    std::vector<int> order(store.records.size());
    std::vector<float> angle(store.records.size());
    // Sets smaller than the slots fill only that many, and the remaining slots must be null.
    const size_t listed = std::min<size_t>(CHRIRStore::kSlots, store.records.size());
    for (int i = 0; i < CHRIRStore::kGridAzimuths; ++i)
        for (int j = 0; j < CHRIRStore::kGridElevations; ++j) {
            // Grid point (i, j) lies at azimuth -180 + 4 i and elevation -90 + 4 j degrees, here
            // in radians.
            const float az = static_cast<float>(i * 2 * kPi / 90 - kPi);
            const float el = static_cast<float>(j * kPi / 45 - kPi / 2);
            for (size_t r = 0; r < store.records.size(); ++r)
                angle[r] = AngularDistance(az, el, store.records[r]->azimuth, store.records[r]->elevation);
            std::iota(order.begin(), order.end(), 0);
            // partial_sort is not stable, so the index comparison gives file order on ties.
            std::partial_sort(order.begin(), order.begin() + static_cast<long>(listed), order.end(),
                              [&](int a, int b) { return angle[a] < angle[b] || (angle[a] == angle[b] && a < b); });
            for (size_t s = 0; s < CHRIRStore::kSlots; ++s) {
                if (s >= listed) {
                    ASSERT_EQ(store.Cell(i, j)[s].record, nullptr);
                    continue;
                }
                ASSERT_EQ(store.Cell(i, j)[s].record, store.records[order[s]].get()) << i << "," << j << "," << s;
                // The angle must match exactly, so the grid must compute it the same way and with
                // the same argument order.
                ASSERT_EQ(store.Cell(i, j)[s].angle, angle[order[s]]);
            }
        }
}

TEST_F(Kemar, GridCellsHoldTheFiveNearestRecords)
{
    ExpectGridHoldsTheFiveNearest(Plain(44100.0f));
    ExpectGridHoldsTheFiveNearest(PCA(48000.0f));
}

TEST(CHRIRStore, GridHoldsTheFiveNearestAmongManyTies)
{
    // Whole rings at one elevation (a pole's grid point sees each at one angle), repeated
    // directions, records on the grid points and at the poles, in scrambled order; and sets of
    // 1 to 9 records, around the sizes where the grid's shortcuts change.
    std::string rings;
    // Poles get one record per pass since their azimuth does not matter; a * 7 visits each ring's
    // azimuths out of order, and the second pass turns them by 180 degrees.
    for (int pass = 0; pass < 2; ++pass)
        for (int e = -90; e <= 90; e += 30)
            for (int a = -180; a < 180; a += (e == -90 || e == 90) ? 360 : 24)
                rings += Line((a * 7 + 180 * pass) % 360 - 180, e, 1);
    std::vector<std::string> lines;
    unsigned seed = 5;
    for (int n = 0; n < 300; ++n) {
        // A fixed linear congruential step gives the same 300 directions on every run.
        seed = seed * 1103515245u + 12345u;
        lines.push_back(Line(static_cast<int>(seed >> 16) % 360 - 180, static_cast<int>(seed >> 8) % 181 - 90, 1));
    }
    std::vector<std::string> sets = {rings, std::accumulate(lines.begin(), lines.end(), std::string())};
    // Prefixes of 1 to 9 of those lines.
    for (long n = 1; n <= 9; ++n)
        sets.push_back(std::accumulate(lines.begin(), lines.begin() + n, std::string()));
    for (const std::string& set : sets) {
        CHRIRStore store;
        ASSERT_TRUE(LoadText(store, kHeader + set));
        ExpectGridHoldsTheFiveNearest(store);
    }
}

TEST_F(Kemar, TapsAreConvertedOneFreshConverterPerArray)
{
    // The library alone, one array after the other.
    const CHRIRStore& measured = Plain(44100.0f);
    const CHRIRStore& converted = Plain(48000.0f);
    // A prototype converter at 48000 / 44100, duplicated fresh for each array.
    void* prototype = resample_open(1, 48000.0 / 44100.0, 48000.0 / 44100.0);
    // Every seventh record, both ears.
    for (size_t r = 0; r < measured.records.size(); r += 7) {
        for (bool left : {true, false}) {
            const CHRIR& h = *measured.records[r];
            std::vector<float> in(left ? h.left : h.right, (left ? h.left : h.right) + h.count);
            std::vector<float> out(static_cast<size_t>(48000.0 * h.count / 44100.0 + 1));
            void* fresh = resample_dup(prototype);
            int used = 0;
            const int n = resample_process(fresh, 48000.0 / 44100.0, in.data(), h.count, 1, &used, out.data(),
                                           static_cast<int>(out.size()));
            resample_close(fresh);
            const CHRIR& c = *converted.records[r];
            // Count and taps must equal those of a converter that saw no earlier array.
            ASSERT_EQ(c.count, n);
            EXPECT_EQ(Taps(left ? c.left : c.right, n), std::vector<float>(out.begin(), out.begin() + n)) << r;
        }
    }
    resample_close(prototype);
}

TEST_F(Kemar, QueriesOutsideTheGridSearchEveryRecord)
{
    const CHRIRStore& store = Plain(44100.0f);
    struct Query {
        float azimuth, elevation;
    };
    // Azimuth pi, elevation pi / 2, and azimuth -3.3 below -pi.
    for (const Query q : {Query{static_cast<float>(kPi), 0.3f}, Query{-1.0f, static_cast<float>(kPi / 2)},
                          Query{-3.3f, 0.1f}}) {
        // 10 rad exceeds any angle between directions, which is at most pi.
        float best = 10.0f;
        for (const auto& r : store.records)
            best = std::min(best, AngularDistance(r->azimuth, r->elevation, q.azimuth, q.elevation));
        CHRIR h;
        // The lookup must return exactly the brute-force minimum.
        EXPECT_EQ(Plain(44100.0f).GetNearestHRIR(q.azimuth, q.elevation, 1.0f, 1.0f, 44100.0, &h), best);
    }
}

double Energy(const CHRIR& h, bool left)
{
    double e = 0.0;
    for (int i = 0; i < h.count; ++i)
        e += std::pow(left ? h.left[i] : h.right[i], 2);
    return e;
}

int Onset(const float* taps, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(taps[i]));
    int i = 0;
    // Stops at the first tap reaching a fifth of the peak; with all-zero taps the test 0 < 0 fails
    // at once and 0 is returned.
    while (std::fabs(taps[i]) < 0.2f * peak)
        ++i;
    return i;
}

TEST_F(Kemar, SideSourcesReachTheNearEarLouderAndEarlier)
{
    for (float rate : {44100.0f, 48000.0f})
        for (CHRIRStore* store : {&Plain(rate), &PCA(rate)}) {
            CHRIR right, left, front;
            // +pi / 2 is the right side and -pi / 2 the left.
            store->GetInterpolatedHRIR(static_cast<float>(kPi / 2), 0.0f, 1.0f, 1.0f, rate, &right);
            store->GetInterpolatedHRIR(static_cast<float>(-kPi / 2), 0.0f, 1.0f, 1.0f, rate, &left);
            store->GetInterpolatedHRIR(0.0f, 0.0f, 1.0f, 1.0f, rate, &front);
            // The near ear gets over four times the far ear's energy, about 6 dB, and its onset
            // leads by more than 10 taps.
            EXPECT_GT(Energy(right, false), 4 * Energy(right, true));
            EXPECT_LT(Onset(right.right, right.count) + 10, Onset(right.left, right.count));
            EXPECT_GT(Energy(left, true), 4 * Energy(left, false));
            EXPECT_LT(Onset(left.left, left.count) + 10, Onset(left.right, left.count));
            // Straight ahead, the ears lie within 1.5 dB and their onsets within one tap.
            EXPECT_NEAR(10 * std::log10(Energy(front, true) / Energy(front, false)), 0.0, 1.5);
            EXPECT_NEAR(Onset(front.left, front.count), Onset(front.right, front.count), 1);
        }
}

TEST_F(Kemar, ReconstructedSetStaysCloseToThePlainSet)
{
    // The compressed set's own notice gives about 7 % relative error over the whole set.
    const CHRIRStore& plain = Plain(44100.0f);
    const CHRIRStore& pca = PCA(44100.0f);
    double error = 0.0, energy = 0.0;
    CHRIR reconstructed;
    // Records are matched by index, so both files must list directions in the same order.
    for (size_t r = 0; r < plain.records.size(); ++r) {
        pca.ReconstructHRIR(*pca.records[r], &reconstructed);
        const CHRIR& h = *plain.records[r];
        ASSERT_EQ(reconstructed.azimuth, h.azimuth);
        for (int i = 0; i < h.count; ++i) {
            error += std::pow(h.left[i] - reconstructed.left[i], 2) + std::pow(h.right[i] - reconstructed.right[i], 2);
            energy += std::pow(h.left[i], 2) + std::pow(h.right[i], 2);
        }
    }
    // The relative RMS error over the whole set must lie between 1 % and 10 %.
    EXPECT_LT(std::sqrt(error / energy), 0.10);
    EXPECT_GT(std::sqrt(error / energy), 0.01);

    CHRIR a, b;
    for (float azimuth : {-2.0f, 0.4f, 1.3f}) {
        // Interpolated at distance 2, both sets must give the same direction and delay, with left
        // taps within 20 % RMS of each other.
        Plain(44100.0f).GetInterpolatedHRIR(azimuth, 0.2f, 2.0f, 1.0f, 44100.0, &a);
        PCA(44100.0f).GetInterpolatedHRIR(azimuth, 0.2f, 2.0f, 1.0f, 44100.0, &b);
        EXPECT_EQ(a.azimuth, b.azimuth);
        EXPECT_EQ(a.leftDelay, b.leftDelay);
        double diff = 0.0, e = 0.0;
        for (int i = 0; i < a.count; ++i) {
            diff += std::pow(a.left[i] - b.left[i], 2);
            e += std::pow(a.left[i], 2);
        }
        EXPECT_LT(std::sqrt(diff / e), 0.2) << azimuth;
    }
}
} // namespace
