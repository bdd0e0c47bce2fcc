#include "Orbisyn.h"

void Orbisyn::BuildEditor()
{
}
