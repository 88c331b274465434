#include "engine/CHRIRStore.h"

#include "engine/AngleCoordinates.h"
#include "engine/CSpatialFilter.h"
#include "engine/HeadDistance.h"
#include "engine/ParallelFor.h"
#include "engine/ParseNumber.h"
#include "engine/RateConverter.h"
#include "engine/SoundSpeed.h"
#include "platform/OpenRegularFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr float kMeasuredRate = 44100.0f;
constexpr float kNoAngle = 10.0f; // larger than any angle: the first candidate always wins it
// A record's delay, samples either way: the longest delay a source's input line can give.
constexpr double kMaxDelay = CSpatialFilter::kInputLength - 1;
// Taps, coefficients and basis values beyond this come from no measured head; summed through
// the render paths they would overflow. A set holding one fails to load.
constexpr float kMaxValue = 1000.0f;

bool Usable(float v)
{
    return v >= -kMaxValue && v <= kMaxValue;
}

// Lines of a set file with the line end (LF or CR LF) removed, read from the whole file in memory.
class LineReader
{
public:
    // Only a regular file: a device such as /dev/zero would be read without end.
    explicit LineReader(const char* path)
    {
        const int fd = OpenRegularFile(path);
        open_ = fd >= 0;
        char block[1 << 16];
        ssize_t n;
        while (open_ && ((n = read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR))) {
            if (n > 0)
                text_.append(block, static_cast<size_t>(n));
        }
        if (open_)
            close(fd);
    }
    bool IsOpen() const { return open_; }
    bool Next(std::string& line)
    {
        std::string_view view;
        if (!NextView(view))
            return false;
        line.assign(view);
        return true;
    }
    // The lines not read yet.
    std::vector<std::string_view> Rest()
    {
        std::vector<std::string_view> lines;
        std::string_view view;
        while (NextView(view))
            lines.push_back(view);
        return lines;
    }

private:
    bool NextView(std::string_view& line)
    {
        if (position_ >= text_.size())
            return false;
        const size_t end = std::min(text_.find('\n', position_), text_.size());
        line = std::string_view(text_).substr(position_, end - position_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        position_ = end + 1;
        return true;
    }

    bool open_ = false;
    std::string text_;
    size_t position_ = 0;
};

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The comma-separated fields of one line, read as atof and atoi read them, but always with '.' as
// the decimal point whatever locale the program runs in. A run of commas is one separator; a field
// beyond the end of the line reads as 0.
class Fields
{
public:
    void Split(const std::string& line)
    {
        starts_.clear();
        const char* p = line.c_str();
        const char* end = p + line.size();
        end_ = end;
        while (p < end) {
            while (p < end && *p == ',')
                ++p;
            if (p == end)
                break;
            starts_.push_back(p);
            const void* comma = std::memchr(p, ',', static_cast<size_t>(end - p));
            p = comma != nullptr ? static_cast<const char*>(comma) : end;
        }
    }
    int Count() const { return static_cast<int>(starts_.size()); }
    // Fields from index first on, or 0 when the line has fewer.
    int CountFrom(int first) const { return std::max(0, Count() - first); }
    double Float(int i) const { return i < Count() ? ParseDouble(starts_[i], end_) : 0.0; }
    int Int(int i) const
    {
        if (i >= Count())
            return 0;
        return static_cast<int>(std::clamp<long>(ParseLong(starts_[i]), INT_MIN, INT_MAX));
    }

private:
    std::vector<const char*> starts_;
    const char* end_ = nullptr;
};

void ReplaceArrays(CHRIR& h, int count)
{
    delete[] h.left;
    delete[] h.right;
    h.left = new float[count];
    h.right = new float[count];
    h.count = count;
}

// Lookups keep the out record's arrays while its tap count stays the same.
void SizeArrays(CHRIR* out, int count)
{
    if (out->count != count || out->left == nullptr || out->right == nullptr)
        ReplaceArrays(*out, count);
}

float* CopyOf(const std::vector<float>& v)
{
    auto* copy = new float[v.size()];
    std::copy(v.begin(), v.end(), copy);
    return copy;
}

// One direction line into a record, taps as the file gives them. False when its count is
// negative or asks for more values than the line carries (the file is cut short or corrupt, and
// the count must not size an allocation), when a value is not a finite float, a tap lies beyond
// kMaxValue or a delay is longer than a delay line holds: the delays are turned into whole
// samples and the taps summed by the render code.
bool ReadDirection(const Fields& f, bool scaleDelays, float rate, CHRIR& h)
{
    const int n = f.Int(3);
    if (n < 0 || 2LL * n > f.CountFrom(6))
        return false;

    const float a = static_cast<float>(f.Float(1) * kPi / 180.0);
    const float e = static_cast<float>(f.Float(2) * kPi / 180.0);
    const float sinA = static_cast<float>(std::sin(static_cast<double>(a)));
    const float cosA = static_cast<float>(std::cos(static_cast<double>(a)));
    const float cosE = static_cast<float>(std::cos(static_cast<double>(e)));
    const float sinE = static_cast<float>(std::sin(static_cast<double>(e)));
    const float frontBack = static_cast<float>(static_cast<double>(cosE) * cosA);
    // An elevation beyond the pole folds back; the front-back turn rides on the sign of cos e.
    h.azimuth = static_cast<float>(std::atan2(static_cast<double>(sinA), static_cast<double>(frontBack)));
    h.elevation = static_cast<float>(std::asin(static_cast<double>(sinE)));

    const double leftDelay = f.Float(4);
    const double rightDelay = f.Float(5);
    h.leftDelay = static_cast<float>(scaleDelays ? leftDelay * rate / 44100.0 : leftDelay);
    h.rightDelay = static_cast<float>(scaleDelays ? rightDelay * rate / 44100.0 : rightDelay);
    if (!std::isfinite(a) || !std::isfinite(e) || !(std::fabs(h.leftDelay) <= kMaxDelay) ||
        !(std::fabs(h.rightDelay) <= kMaxDelay))
        return false;

    auto* left = new float[static_cast<size_t>(n)];
    auto* right = new float[static_cast<size_t>(n)];
    delete[] h.left;
    delete[] h.right;
    h.left = left;
    h.right = right;
    h.count = n;
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        left[i] = static_cast<float>(f.Float(6 + i));
        right[i] = static_cast<float>(f.Float(6 + n + i));
        finite = finite && Usable(left[i]) && Usable(right[i]);
    }
    return finite;
}

// The direction lines into records, in file order, a few threads sharing the lines. False when
// any line fails.
bool ReadDirections(const std::vector<std::string_view>& lines, bool scaleDelays, float rate,
                    std::vector<std::unique_ptr<CHRIR>>& records)
{
    constexpr size_t kLinesPerPart = 16;
    constexpr size_t kPartsPerThread = 8;
    records.resize(lines.size());
    std::atomic<bool> ok{true};
    ParallelFor((lines.size() + kLinesPerPart - 1) / kLinesPerPart, kPartsPerThread, [&](size_t part) {
        Fields fields;
        std::string line; // a string of its own ends each line as a file read would
        for (size_t k = part * kLinesPerPart; k < std::min(lines.size(), (part + 1) * kLinesPerPart); ++k) {
            line.assign(lines[k]);
            fields.Split(line);
            auto record = std::make_unique<CHRIR>();
            if (!ReadDirection(fields, scaleDelays, rate, *record))
                ok = false;
            records[k] = std::move(record);
        }
    });
    return ok;
}

// Both ears of every record to the set's rate, each array with a fresh converter; a record's tap
// count becomes the count delivered for its right ear. alongside runs meanwhile and must leave the
// taps alone.
bool ConvertRecords(const RateConverter& converter, std::vector<std::unique_ptr<CHRIR>>& records,
                    const std::function<void()>& alongside)
{
    std::vector<RateConverter::Job> jobs(2 * records.size());
    for (size_t r = 0; r < records.size(); ++r) {
        jobs[2 * r].input = records[r]->left;
        jobs[2 * r].count = records[r]->count;
        jobs[2 * r + 1].input = records[r]->right;
        jobs[2 * r + 1].count = records[r]->count;
    }
    if (!converter.ConvertAll(jobs, alongside))
        return false;
    for (size_t r = 0; r < records.size(); ++r) {
        CHRIR& h = *records[r];
        delete[] h.left;
        delete[] h.right;
        h.left = CopyOf(jobs[2 * r].output);
        h.right = CopyOf(jobs[2 * r + 1].output);
        h.count = jobs[2 * r + 1].converted;
    }
    return true;
}

bool UsableRate(float rate)
{
    return std::isfinite(rate) && rate > 0.0f;
}

// What an empty store delivers: silence from the requested direction.
float Silence(float azimuth, float elevation, CHRIR* out)
{
    SizeArrays(out, 1);
    out->left[0] = 0.0f;
    out->right[0] = 0.0f;
    out->azimuth = azimuth;
    out->elevation = elevation;
    out->leftDelay = 0.0f;
    out->rightDelay = 0.0f;
    return 0.0f;
}

float Tap(const CHRIR& h, const float* taps, int i)
{
    return i < h.count ? taps[i] : 0.0f;
}

float NonNegative(float delay)
{
    return delay < 0.0f ? 0.0f : delay;
}

// One component's contribution to a run of both ears' sums.
inline void Accumulate(double cl, double cr, const float* vector, double* sumLeft, double* sumRight, int n)
{
    for (int i = 0; i < n; ++i) {
        sumLeft[i] += cl * vector[i];
        sumRight[i] += cr * vector[i];
    }
}

// The same over a length known at compile time, which the compiler vectorises.
template <int kLength>
void Accumulate(double cl, double cr, const float* vector, double* sumLeft, double* sumRight)
{
    Accumulate(cl, cr, vector, sumLeft, sumRight, kLength);
}
} // namespace

float AngularDistance(float azimuth1, float elevation1, float azimuth2, float elevation2)
{
    const double d = static_cast<double>(azimuth2) - azimuth1;
    double x, y;
    AngleCoordinates(Cos(elevation1), Sin(elevation1), Cos(elevation2), Sin(elevation2), Cos(d), Sin(d), x, y);
    return static_cast<float>(std::fabs(std::atan2(y, x)));
}

CHRIRStore::CHRIRStore() : grid(kGridAzimuths * kGridElevations * kSlots) {}

CHRIRStore::~CHRIRStore()
{
    Clear();
}

void CHRIRStore::Clear()
{
    basis.clear();
    termCount = 0;
    basisLength = 0;
    records.clear();
    // The grid would point at the records just deleted.
    std::fill(grid.begin(), grid.end(), Slot{});
}

bool CHRIRStore::LoadHRIRFile(const char* path, float sampleRate)
{
    if (!UsableRate(sampleRate))
        return false;
    LineReader reader(path);
    if (!reader.IsOpen())
        return false;
    rate = sampleRate;
    termCount = 0;
    basisLength = 0;
    basis.clear();

    std::string line;
    if (!reader.Next(line) || !StartsWith(line, "SUBJECT,AZIMUTH"))
        return false;
    // Read into a new array: a corrupt line leaves the previous set in place.
    std::vector<std::unique_ptr<CHRIR>> fresh;
    if (!ReadDirections(reader.Rest(), true, rate, fresh))
        return false;
    if (rate == kMeasuredRate) {
        records.swap(fresh);
        BuildGrid();
        return true;
    }
    const RateConverter converter(rate);
    if (!converter.IsOpen())
        return false;
    // The grid reads only the directions, so it is built while the taps are converted.
    records.swap(fresh);
    if (!ConvertRecords(converter, records, [this] { BuildGrid(); })) {
        records.swap(fresh);
        BuildGrid();
        return false;
    }
    return true;
}

bool CHRIRStore::LoadPCAFile(const char* path, float sampleRate)
{
    if (!UsableRate(sampleRate))
        return false;
    LineReader reader(path);
    if (!reader.IsOpen())
        return false;
    rate = sampleRate;

    std::string line;
    if (!reader.Next(line) || !StartsWith(line, "SUBJECT,COEFF"))
        return false;
    basis.clear();
    termCount = 0;
    basisLength = 0;

    // Basis vectors up to the line that starts the direction section. Vectors shorter than the
    // last one are padded with zeros so that every vector holds basisLength samples.
    auto padBasis = [this] {
        for (auto& v : basis)
            v.resize(std::max(v.size(), static_cast<size_t>(basisLength)), 0.0f);
    };
    Fields fields;
    bool sectionEnded = false;
    while (reader.Next(line)) {
        if (StartsWith(line, "SUBJECT")) {
            sectionEnded = true;
            break;
        }
        fields.Split(line);
        const int length = fields.Int(2);
        if (fields.Int(1) != termCount + 1 || length < 0 || length > fields.CountFrom(3)) {
            padBasis();
            return false;
        }
        std::vector<float> vector(static_cast<size_t>(length));
        bool finite = true;
        for (int i = 0; i < length; ++i) {
            vector[i] = static_cast<float>(fields.Float(3 + i));
            finite = finite && Usable(vector[i]);
        }
        // A vector that cannot be rendered fails like one out of sequence.
        if (!finite) {
            padBasis();
            return false;
        }
        basis.push_back(std::move(vector));
        ++termCount;
        basisLength = length;
    }
    padBasis();

    if (rate != kMeasuredRate && termCount > 0) {
        RateConverter converter(rate);
        if (!converter.IsOpen())
            return false;
        int converted = 0;
        for (auto& vector : basis) {
            std::vector<float> output;
            if (!converter.Convert(vector.data(), basisLength, output, converted))
                return false;
            vector.swap(output);
        }
        basisLength = converted;
        padBasis();
    }

    if (!sectionEnded || !StartsWith(line, "SUBJECT,AZIMUTH"))
        return false;
    std::vector<std::unique_ptr<CHRIR>> fresh;
    if (!ReadDirections(reader.Rest(), false, rate, fresh))
        return false;
    records.swap(fresh);
    BuildGrid();
    return true;
}

template <typename Visit>
void CHRIRStore::ForEachCandidate(float azimuth, float elevation, Visit visit) const
{
    const double i = (azimuth + kPi) * 90.0 / (2.0 * kPi);
    const double j = (elevation + kPi / 2.0) * 45.0 / kPi;
    // Within the grid, truncation toward zero gives the cell; a NaN fails both tests.
    if (i > -1.0 && i < kGridAzimuths && j > -1.0 && j < kGridElevations) {
        const Slot* cell = Cell(static_cast<int>(i), static_cast<int>(j));
        for (int s = 0; s < kSlots; ++s)
            if (cell[s].record != nullptr)
                visit(*cell[s].record);
        return;
    }
    for (const auto& record : records)
        visit(*record);
}

CHRIRStore::Nearest3 CHRIRStore::WeighNearestThree(float azimuth, float elevation) const
{
    const CHRIR* record[3] = {records[0].get(), records[0].get(), records[0].get()};
    float angle[3] = {kNoAngle, kNoAngle, kNoAngle};
    ForEachCandidate(azimuth, elevation, [&](const CHRIR& c) {
        const float t = AngularDistance(c.azimuth, c.elevation, azimuth, elevation);
        int place = 3;
        while (place > 0 && t < angle[place - 1])
            --place;
        if (place == 3)
            return;
        for (int k = 2; k > place; --k) {
            record[k] = record[k - 1];
            angle[k] = angle[k - 1];
        }
        record[place] = &c;
        angle[place] = t;
    });
    Nearest3 n;
    double inverse[3];
    for (int k = 0; k < 3; ++k)
        inverse[k] = 1.0 / (angle[k] == 0.0f ? 0.001f : angle[k]);
    const double total = inverse[0] + inverse[1] + inverse[2];
    for (int k = 0; k < 3; ++k) {
        n.record[k] = record[k];
        n.weight[k] = static_cast<float>(inverse[k] / total);
    }
    return n;
}

float CHRIRStore::GetNearestHRIR(float azimuth, float elevation, float distance, float gain, double sampleRate,
                                 CHRIR* out)
{
    if (records.empty())
        return Silence(azimuth, elevation, out);
    const CHRIR* best = records[0].get();
    float bestAngle = kNoAngle;
    ForEachCandidate(azimuth, elevation, [&](const CHRIR& c) {
        const float t = AngularDistance(c.azimuth, c.elevation, azimuth, elevation);
        if (t < bestAngle) {
            best = &c;
            bestAngle = t;
        }
    });
    if (termCount > 0) {
        ReconstructHRIR(*best, out);
        out->leftDelay = NonNegative(out->leftDelay);
        out->rightDelay = NonNegative(out->rightDelay);
        return bestAngle;
    }
    const double d = LimitHeadDistance(distance);
    out->azimuth = best->azimuth;
    out->elevation = best->elevation;
    const double travel = (d - 1.0) * sampleRate / SOUND_SPEED;
    out->leftDelay = NonNegative(static_cast<float>(best->leftDelay + travel));
    out->rightDelay = NonNegative(static_cast<float>(best->rightDelay + travel));
    SizeArrays(out, best->count);
    for (int i = 0; i < best->count; ++i) {
        out->left[i] = static_cast<float>(best->left[i] * static_cast<double>(gain) / d);
        out->right[i] = static_cast<float>(best->right[i] * static_cast<double>(gain) / d);
    }
    return bestAngle;
}

float CHRIRStore::GetInterpolatedHRIR(float azimuth, float elevation, float distance, float gain,
                                      double sampleRate, CHRIR* out)
{
    if (records.empty())
        return Silence(azimuth, elevation, out);
    const Nearest3 n = WeighNearestThree(azimuth, elevation);
    const CHRIR& r0 = *n.record[0];
    const CHRIR& r1 = *n.record[1];
    const CHRIR& r2 = *n.record[2];
    const double w0 = n.weight[0], w1 = n.weight[1], w2 = n.weight[2];
    const double d = LimitHeadDistance(distance);
    const double travel = d * sampleRate / SOUND_SPEED;
    const float outAzimuth = static_cast<float>(w0 * r0.azimuth + w1 * r1.azimuth + w2 * r2.azimuth);
    const float outElevation = static_cast<float>(w0 * r0.elevation + w1 * r1.elevation + w2 * r2.elevation);
    const float leftDelay =
        NonNegative(static_cast<float>(w0 * r0.leftDelay + w1 * r1.leftDelay + w2 * r2.leftDelay + travel));
    const float rightDelay =
        NonNegative(static_cast<float>(w0 * r0.rightDelay + w1 * r1.rightDelay + w2 * r2.rightDelay + travel));
    const int count = r0.count;

    if (termCount == 0) {
        SizeArrays(out, count);
        for (int i = 0; i < count; ++i) {
            const double left = w0 * r0.left[i] + w1 * Tap(r1, r1.left, i) + w2 * Tap(r2, r2.left, i);
            const double right = w0 * r0.right[i] + w1 * Tap(r1, r1.right, i) + w2 * Tap(r2, r2.right, i);
            out->left[i] = static_cast<float>(gain * left / d);
            out->right[i] = static_cast<float>(gain * right / d);
        }
    } else {
        // Only the first termCount coefficients enter the reconstruction.
        const int used = std::min(count, termCount);
        constexpr int kOnStack = 128;
        float stackLeft[kOnStack], stackRight[kOnStack];
        std::vector<float> heapLeft, heapRight;
        float* left = stackLeft;
        float* right = stackRight;
        if (used > kOnStack) {
            heapLeft.resize(used);
            heapRight.resize(used);
            left = heapLeft.data();
            right = heapRight.data();
        }
        for (int k = 0; k < used; ++k) {
            left[k] = static_cast<float>(w0 * r0.left[k] + w1 * Tap(r1, r1.left, k) + w2 * Tap(r2, r2.left, k));
            right[k] = static_cast<float>(w0 * r0.right[k] + w1 * Tap(r1, r1.right, k) + w2 * Tap(r2, r2.right, k));
        }
        Reconstruct(left, right, used, out);
        const float scale = static_cast<float>(gain / d);
        for (int i = 0; i < out->count; ++i) {
            out->left[i] = out->left[i] * scale;
            out->right[i] = out->right[i] * scale;
        }
    }
    out->azimuth = outAzimuth;
    out->elevation = outElevation;
    out->leftDelay = leftDelay;
    out->rightDelay = rightDelay;
    return AngularDistance(azimuth, elevation, outAzimuth, outElevation);
}

void CHRIRStore::ReconstructHRIR(const CHRIR& coefficients, CHRIR* out) const
{
    const int used = std::min(coefficients.count, termCount);
    Reconstruct(coefficients.left, coefficients.right, used, out);
    out->azimuth = coefficients.azimuth;
    out->elevation = coefficients.elevation;
    out->leftDelay = coefficients.leftDelay;
    out->rightDelay = coefficients.rightDelay;
}

void CHRIRStore::Reconstruct(const float* left, const float* right, int count, CHRIR* out) const
{
    SizeArrays(out, basisLength);
    // Blocks of samples, each summed over the components in order into double accumulators: the
    // same sums as sample by sample, with the basis read along its rows.
    constexpr int kBlock = 256;
    double sumLeft[kBlock], sumRight[kBlock];
    for (int first = 0; first < basisLength; first += kBlock) {
        const int n = std::min(kBlock, basisLength - first);
        std::fill(sumLeft, sumLeft + n, 0.0);
        std::fill(sumRight, sumRight + n, 0.0);
        for (int k = 0; k < count; ++k) {
            const float* vector = basis[k].data() + first;
            if (n == kBlock)
                Accumulate<kBlock>(left[k], right[k], vector, sumLeft, sumRight);
            else
                Accumulate(left[k], right[k], vector, sumLeft, sumRight, n);
        }
        for (int i = 0; i < n; ++i) {
            out->left[first + i] = static_cast<float>(sumLeft[i]);
            out->right[first + i] = static_cast<float>(sumRight[i]);
        }
    }
}

float CHRIRStore::InterpolateCoefficients(float azimuth, float elevation, CHRIR* out) const
{
    if (termCount == 0)
        return 0.0f;
    // Callers read termCount coefficients: deliver at least that many, zero where records lack them.
    if (records.empty()) {
        SizeArrays(out, termCount);
        std::fill(out->left, out->left + termCount, 0.0f);
        std::fill(out->right, out->right + termCount, 0.0f);
        out->azimuth = azimuth;
        out->elevation = elevation;
        out->leftDelay = 0.0f;
        out->rightDelay = 0.0f;
        return 0.0f;
    }
    const Nearest3 n = WeighNearestThree(azimuth, elevation);
    const CHRIR& r0 = *n.record[0];
    const CHRIR& r1 = *n.record[1];
    const CHRIR& r2 = *n.record[2];
    const double w0 = n.weight[0], w1 = n.weight[1], w2 = n.weight[2];
    SizeArrays(out, std::max(r0.count, termCount));
    for (int k = 0; k < out->count; ++k) {
        out->left[k] = static_cast<float>(w0 * Tap(r0, r0.left, k) + w1 * Tap(r1, r1.left, k) + w2 * Tap(r2, r2.left, k));
        out->right[k] =
            static_cast<float>(w0 * Tap(r0, r0.right, k) + w1 * Tap(r1, r1.right, k) + w2 * Tap(r2, r2.right, k));
    }
    out->azimuth = static_cast<float>(w0 * r0.azimuth + w1 * r1.azimuth + w2 * r2.azimuth);
    out->elevation = static_cast<float>(w0 * r0.elevation + w1 * r1.elevation + w2 * r2.elevation);
    out->leftDelay = NonNegative(static_cast<float>(w0 * r0.leftDelay + w1 * r1.leftDelay + w2 * r2.leftDelay));
    out->rightDelay = NonNegative(static_cast<float>(w0 * r0.rightDelay + w1 * r1.rightDelay + w2 * r2.rightDelay));
    return AngularDistance(azimuth, elevation, out->azimuth, out->elevation);
}
