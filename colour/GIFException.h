#pragma once
// The codec's failure: a fixed English text, raised by the colour-reduction and GIF layers alike.

#include "platform/Exceptions.h"

class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};
