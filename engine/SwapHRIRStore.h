#pragma once

class CHRIRStore;

// Exchanges two loaded sets whole: records, lookup grid, rate and basis. The grids point at
// records that stay where they are, so each grid keeps serving its own records.
void SwapHRIRStore(CHRIRStore& a, CHRIRStore& b);
