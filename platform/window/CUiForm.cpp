/*
 * Holds the current form process-wide, headless until another is installed; Install swaps
 * atomically and returns the old one.
 */
#include "platform/window/CUiForm.h"

#include "platform/window/CHeadlessForm.h"

#include <atomic>

namespace
{
CHeadlessForm headlessForm;
std::atomic<CUiForm*> current{&headlessForm};
}

CUiForm& CUiForm::Current()
{
    return *current.load(std::memory_order_acquire);
}

CUiForm* CUiForm::Install(CUiForm* form)
{
    return current.exchange(form ? form : &headlessForm, std::memory_order_acq_rel);
}
