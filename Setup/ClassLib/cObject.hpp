// CObject: the common base of the programs' item classes, so that arrays of
// owned objects can hold them as CObject pointers and delete them through the
// base.
#pragma once

class CObject
{
public:
  CObject() = default;
  virtual ~CObject() = default;

protected:
  CObject(const CObject &) = default;
  CObject &operator=(const CObject &) = default;
};
