#pragma once
// Roots of the picture class tree: TObject for senders of notifications, TPersistent for objects
// that copy themselves from others of a compatible kind.

#include <string>

class TObject {
public:
    virtual ~TObject() = default;
    virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }

    // Copies source into this object. The base asks the source to copy itself into this one,
    // which fails with EConvertError "Cannot assign a X to a Y" when neither side knows the other.
    virtual void Assign(const TPersistent& source);

protected:
    virtual void AssignTo(TPersistent& target) const;
};
