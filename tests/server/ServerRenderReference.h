/*
 * Gives the tests a plainly written model of one render block. RoundedDelay turns a fractional
 * delay into a whole read offset. ReferenceBlock walks every frame, filter and path to build
 * interleaved stereo output and the reverb's mono mix, then runs late reverberation and
 * equalisation over the whole block. It advances each source and pushes into the filters' and the
 * bank's delay lines, so it changes the same state a real render changes. Its result can only
 * match the view's renderer if both start from views set up the same way.
 */
#pragma once

#include "engine/CSpatialFilter.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"

#include <algorithm>

namespace servertest {

// (int)(delay + 0.5), kept within the line read (as every FIR read must be).
inline int RoundedDelay(float delay, int size)
{
    const double d = delay + 0.5;
    // The negated test also sends a NaN delay to offset 0. For example, a delay of 0.3 gives 0, a
    // delay of 2.6 gives 3, and with size 8 a delay of 9.7 is held at 7.
    if (!(d >= 1.0))
        return 0;
    return d >= size ? size - 1 : static_cast<int>(d);
}

// One block of the server's render callback, steps 5 to 7, written as the per-frame loop: for
// each frame, each filter, each path. The view's renderer must give exactly these bits.
inline void ReferenceBlock(CorvantaserverView& view, CorvantaserverDoc& doc, float* buffer, int frames)
{
    // The mode bits choose paths: bit 1 adds path 0, bit 2 adds paths 1 to 6, bit 4 adds path 7,
    // and bit 8 adds the late reverberation after the loop.
    const int mode = doc.render_mode;
    const bool anechoic = doc.anechoic != 0;
    CSpatialFilterBank& bank = *view.bank;
    const bool pca = CorvantaserverView::UsesPcaMix(bank);
    // The smaller of the two term counts keeps basis[c] within the store's basis list.
    const int terms = std::min(bank.pcaTerms, doc.hrirStore.termCount);
    for (int k = 0; k < frames; ++k) {
        float L = 0.0f;
        float R = 0.0f;
        float M = 0.0f;
        if (!pca) {
            for (CSpatialFilter* f : bank.filters) {
                CAudioSource& s = *f->source;
                float l = 0.0f;
                float r = 0.0f;
                float u;
                // An unpositioned source gives stereo, and the mono mix takes the mean of its two
                // channels.
                if (s.noPosition != 0) {
                    s.NextStereoSample(&l, &r);
                    u = (l + r) * 0.5f;
                } else {
                    u = s.NextSample();
                }
                M += u;
                // Pushing before any read puts the current sample inside each FIR window.
                f->input.Push(u);
                const auto add = [&](int p) {
                    const CHRIR* h = f->path[p];
                    L += h != nullptr ? f->input.ReadFIR(h->left, h->leftDelay, h->count) : 0.0f;
                    R += h != nullptr ? f->input.ReadFIR(h->right, h->rightDelay, h->count) : 0.0f;
                };
                // An unpositioned source goes straight to the ears instead of path 0. Paths 1 to 7
                // are still added for it when their bits are set.
                if (s.noPosition != 0) {
                    L += l;
                    R += r;
                } else if ((mode & 1) != 0) {
                    add(0);
                }
                if ((mode & 2) != 0 && !anechoic)
                    for (int p = 1; p <= 6; ++p)
                        add(p);
                if ((mode & 4) != 0 && !anechoic)
                    add(7);
            }
        } else {
            for (CSpatialFilter* f : bank.filters) {
                const float s = f->source->NextSample();
                f->input.Push(s);
                // In the PCA branch, unpositioned sources add their mono sample to both ears and
                // are skipped in the term loop below.
                if (f->source->noPosition != 0) {
                    L += s;
                    R += s;
                }
                M += s;
            }
            for (int c = 0; c < terms; ++c) {
                float aL = 0.0f;
                float aR = 0.0f;
                if ((mode & 3) != 0) {
                    for (CSpatialFilter* f : bank.filters) {
                        if (f->source->noPosition != 0)
                            continue;
                        const CDelayLine& in = f->input;
                        // Mode 1 gives path 0 only, mode 2 gives paths 1 to 6, and mode 3 gives
                        // paths 0 to 6. Path 7 is never mixed here.
                        for (int p = (mode & 1) != 0 ? 0 : 1; p <= ((mode & 2) != 0 ? 6 : 0); ++p) {
                            const CHRIR* h = f->path[p];
                            const float cl = h != nullptr && c < h->count ? h->left[c] : 0.0f;
                            const float cr = h != nullptr && c < h->count ? h->right[c] : 0.0f;
                            const int dL = RoundedDelay(f->delayLeft[p], in.size);
                            const int dR = RoundedDelay(f->delayRight[p], in.size);
                            // Because d is below size, writeIndex + size - d stays non-negative
                            // before the modulo.
                            aL += (in.buffer[(in.writeIndex + in.size - dL) % in.size] * f->gain[p]) * cl;
                            aR += (in.buffer[(in.writeIndex + in.size - dR) % in.size] * f->gain[p]) * cr;
                        }
                    }
                }
                // Each term's weighted sum passes through its own delay line and is convolved with
                // that term's basis vector, with zero delay.
                bank.pcaLeft[c].Push(aL);
                bank.pcaRight[c].Push(aR);
                const float* basis = doc.hrirStore.basis[static_cast<std::size_t>(c)].data();
                L += bank.pcaLeft[c].ReadFIR(basis, 0.0f, doc.hrirStore.basisLength);
                R += bank.pcaRight[c].ReadFIR(basis, 0.0f, doc.hrirStore.basisLength);
            }
        }
        buffer[2 * k] = L;
        buffer[2 * k + 1] = R;
        view.reverb.mix[k] = M;
    }
    // Late reverberation and equalisation work on the finished block, and neither runs for a block
    // of zero frames.
    if ((mode & 8) != 0 && !anechoic && frames > 0)
        view.reverb.AddLateReverb(buffer, frames);
    if (doc.equalisation_ir > 0 && frames > 0)
        view.reverb.Equalise(buffer, frames, doc.eqLeft, doc.eqRight, doc.equalisation_ir);
}

} // namespace servertest
