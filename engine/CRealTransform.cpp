#include "engine/CRealTransform.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The plans of every size asked for, kept for the life of the process.
std::map<int, std::unique_ptr<CRealTransform>>& Plans()
{
    static std::map<int, std::unique_ptr<CRealTransform>> plans;
    return plans;
}
} // namespace

const CRealTransform& CRealTransform::OfSize(int size)
{
    std::lock_guard<std::mutex> lock(PlannerMutex());
    std::unique_ptr<CRealTransform>& plans = Plans()[size];
    if (!plans)
        plans.reset(new CRealTransform(size));
    return *plans;
}

CRealTransform::CRealTransform(int n) : size(n)
{
    // FFTW_ESTIMATE: measured plans of these sizes run no faster here (bench_LateReverbBench,
    // BM_TransformPair) and take about a second to make, at every start of a program.
    float* real = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    if (real != nullptr && spectrum != nullptr) {
        forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
    }
    fftwf_free(real);
    fftwf_free(spectrum);
    if (forward == nullptr || inverse == nullptr) {
        Destroy();
        throw std::bad_alloc();
    }
}

CRealTransform::~CRealTransform()
{
    Destroy();
}

void CRealTransform::Destroy()
{
    if (forward != nullptr)
        fftwf_destroy_plan(forward);
    if (inverse != nullptr)
        fftwf_destroy_plan(inverse);
    forward = inverse = nullptr;
}
