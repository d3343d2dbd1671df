/*
 * Implements the failure helpers and the fallback assignment: Assign asks the source to AssignTo
 * the target, whose default throws EConvertError.
 */
#include "platform/Exceptions.h"

#include "platform/Object.h"

EConvertError EConvertError::InvalidInteger(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid integer value");
}

void Abort() { throw EAbort(); }

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& target) const {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + target.ClassName());
}
