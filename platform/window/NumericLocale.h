#pragma once

// Scene documents and settings write and read numbers with '.'; once a toolkit has set the
// locale from the environment, this puts LC_NUMERIC back to "C".
void KeepNumericLocaleC();
