#include "platform/CAlsaFailureNote.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// What a stream's failure is told as: what was being done and ALSA's words, only for the failure
// it was noted as, and nothing once a new stream has cleared it.
TEST(CAlsaFailureNote, TellsTheNotedFailureInAlsasWords)
{
    CAlsaFailureNote note;
    EXPECT_EQ(note.Describe(E_DEVICE_LOST), "");
    EXPECT_EQ(note.Note(E_DEVICE_LOST, "writing to the device", -ENODEV), E_DEVICE_LOST);
    EXPECT_EQ(note.Describe(E_DEVICE_LOST), "writing to the device failed: No such device");
    EXPECT_EQ(note.Describe(E_FAIL), "");
    note.Note(E_FAIL, "preparing the device", -EIO);
    EXPECT_EQ(note.Describe(E_FAIL), "preparing the device failed: Input/output error");
    EXPECT_EQ(note.Describe(E_DEVICE_LOST), "");
    note.Clear();
    EXPECT_EQ(note.Describe(E_FAIL), "");
}

} // namespace
