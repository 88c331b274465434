/*
 * Only the LC_NUMERIC category changes; messages, collation and the other categories keep the
 * environment's settings.
 */
#include "platform/window/NumericLocale.h"

#include <clocale>

void KeepNumericLocaleC()
{
    std::setlocale(LC_NUMERIC, "C");
}
