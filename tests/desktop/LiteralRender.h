#pragma once
// The desktop render callback in its literal per-frame form: for each frame, for each filter, for
// each path, a ReadFIR per ear; the PCA terms frame by frame; the late reverberation as a direct
// convolution of the mono mix; the equalisation as a ReadFIR per frame. It mirrors the view's
// filters and sources in state of its own (input histories, play positions, channels, rings) and
// reads their records, delays and gains, so it runs beside the view on the same scene.
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "engine/CDelayLine.h"
#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace desktoptest {

class LiteralRender
{
public:
    // Mirrors the view's bank as it is now; the sources must hold samples (no noise, no capture).
    LiteralRender(COrvantaDoc& document, COrvantaView& renderView) : doc(document), view(renderView)
    {
        for (CSpatialFilter* filter : view.bank->filters) {
            inputs.push_back(std::make_unique<CDelayLine>());
            inputs.back()->SetSize(CSpatialFilter::kInputLength);
            playIndex.push_back(filter->source->playIndex);
        }
        for (int t = 0; t < std::max(view.bank->pcaTerms, 0); ++t) {
            pcaLeft.push_back(std::make_unique<CDelayLine>());
            pcaLeft.back()->SetSize(CSpatialFilterBank::kChannelLength);
            pcaRight.push_back(std::make_unique<CDelayLine>());
            pcaRight.back()->SetSize(CSpatialFilterBank::kChannelLength);
        }
        eqLeft.SetSize(88200);
        eqRight.SetSize(88200);
    }

    // One block as the callback renders it, before the late reverberation and equalisation;
    // the block's mono mix is kept for Late.
    void Dry(float* buffer, int frames)
    {
        const bool anechoic = doc.anechoic != 0;
        const int pca = view.bank->pcaTerms;
        for (int i = 0; i < frames; ++i) {
            float l = 0.0f, r = 0.0f, m = 0.0f;
            std::vector<float> samples;
            for (std::size_t f = 0; f < view.bank->filters.size(); ++f) {
                const CSpatialFilter& filter = *view.bank->filters[f];
                const float s = Next(*filter.source, playIndex[f]);
                samples.push_back(s);
                m += s;
                inputs[f]->Push(s);
                if (pca != 0) {
                    if (filter.source->noPosition != 0) {
                        l += s;
                        r += s;
                    }
                    continue;
                }
                if (filter.source->noPosition != 0) {
                    l += s;
                    r += s;
                } else if (view.directPath != 0) {
                    AddPath(*inputs[f], filter.path[0], l, r);
                }
                if (view.firstReflections != 0 && !anechoic) {
                    for (int k = 1; k <= 6; ++k)
                        AddPath(*inputs[f], filter.path[k], l, r);
                }
                if (view.earlyReverb != 0 && !anechoic)
                    AddPath(*inputs[f], filter.path[7], l, r);
            }
            if (pca != 0)
                AddTerms(l, r);
            buffer[2 * i] = l;
            buffer[2 * i + 1] = r;
            mix.push_back(m);
        }
    }

    // The late reverberation of every block so far, in double: the mono mix convolved with the
    // view's response (its first length samples), for the mix's last frames frames.
    std::vector<double> Late(const float* response, int length, int frames) const
    {
        std::vector<double> out(static_cast<std::size_t>(frames));
        const int end = static_cast<int>(mix.size());
        for (int i = 0; i < frames; ++i) {
            const int t = end - frames + i;
            double sum = 0.0;
            for (int j = 0; j < length && j <= t; ++j)
                sum += static_cast<double>(response[j]) * mix[static_cast<std::size_t>(t - j)];
            out[static_cast<std::size_t>(i)] = sum;
        }
        return out;
    }

    // The equalisation of a block, frame by frame.
    void Equalise(float* buffer, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            eqLeft.Push(buffer[2 * i]);
            eqRight.Push(buffer[2 * i + 1]);
            buffer[2 * i] = eqLeft.ReadFIR(doc.eqLeft, 0.0f, doc.eqLength);
            buffer[2 * i + 1] = eqRight.ReadFIR(doc.eqRight, 0.0f, doc.eqLength);
        }
    }

    std::vector<float> mix;

private:
    static float Next(const CAudioSource& source, int& index)
    {
        if (index >= source.frames) {
            if (source.loop == 0)
                return 0.0f;
            index = 0;
        }
        const int i = index++;
        if (source.channels == 2 && source.right != nullptr)
            return static_cast<float>(source.gain * ((static_cast<double>(source.left[i]) + source.right[i]) * 0.5));
        return source.gain * source.left[i];
    }

    static void AddPath(const CDelayLine& input, const CHRIR* record, float& l, float& r)
    {
        if (record == nullptr) {
            l += 0.0f;
            r += 0.0f;
            return;
        }
        l += input.ReadFIR(record->left, record->leftDelay, record->count);
        r += input.ReadFIR(record->right, record->rightDelay, record->count);
    }

    static float At(const CDelayLine& line, float delay)
    {
        const int k = std::clamp(static_cast<int>(delay + 0.5), 0, line.size - 1);
        return line.buffer[(line.size + line.writeIndex - k) % line.size];
    }

    static float Coefficient(const float* taps, const CHRIR* record, int t)
    {
        return record != nullptr && t < record->count ? taps[t] : 0.0f;
    }

    void AddTerms(float& l, float& r)
    {
        const CHRIRStore& store = doc.hrirStore;
        const int terms = std::min(view.bank->pcaTerms, store.termCount);
        const int first = view.directPath != 0 ? 0 : 1;
        const int last = view.firstReflections != 0 ? 6 : 0;
        for (int t = 0; t < terms; ++t) {
            float aL = 0.0f, aR = 0.0f;
            for (std::size_t f = 0; f < view.bank->filters.size(); ++f) {
                const CSpatialFilter& filter = *view.bank->filters[f];
                if (filter.source->noPosition != 0)
                    continue;
                for (int k = first; k <= last; ++k) {
                    const CHRIR* record = filter.path[k];
                    const float xL = At(*inputs[f], filter.delayLeft[k]);
                    const float xR = At(*inputs[f], filter.delayRight[k]);
                    aL += xL * filter.gain[k] * Coefficient(record != nullptr ? record->left : nullptr, record, t);
                    aR += Coefficient(record != nullptr ? record->right : nullptr, record, t) * (filter.gain[k] * xR);
                }
            }
            pcaLeft[static_cast<std::size_t>(t)]->Push(aL);
            pcaRight[static_cast<std::size_t>(t)]->Push(aR);
            l += pcaLeft[static_cast<std::size_t>(t)]->ReadFIR(store.basis[static_cast<std::size_t>(t)].data(), 0.0f,
                                                               store.basisLength);
            r += pcaRight[static_cast<std::size_t>(t)]->ReadFIR(store.basis[static_cast<std::size_t>(t)].data(), 0.0f,
                                                                store.basisLength);
        }
    }

    COrvantaDoc& doc;
    COrvantaView& view;
    std::vector<std::unique_ptr<CDelayLine>> inputs;
    std::vector<int> playIndex;
    std::vector<std::unique_ptr<CDelayLine>> pcaLeft;
    std::vector<std::unique_ptr<CDelayLine>> pcaRight;
    CDelayLine eqLeft;
    CDelayLine eqRight;
};

} // namespace desktoptest
