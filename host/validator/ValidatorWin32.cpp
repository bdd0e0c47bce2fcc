// The validator on Windows. Its checks watch the plug-in through Linux's own
// means (a child process per check by fork, a seccomp filter, the allocator
// and lock functions interposed, an X display), so here validate only says
// where it runs.

#include "Validator.h"

#include "HostError.h"

int RunValidator(const ValidatorOptions&, std::FILE*)
{
  throw HostError("validate: the checks run in the Linux build of orbisyn only");
}
