#pragma once
// The toolkit's failure: a fixed Chinese text followed directly by the offending path, or a
// decoder's status in the form "Gdiplus Error: " + status name.

#include <string>

#include "platform/Exceptions.h"

class EToolkitError : public Exception {
public:
    using Exception::Exception;
};
