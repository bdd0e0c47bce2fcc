#include "Orbisyn.h"

void Orbisyn::UpdateControlAvailability()
{
}
