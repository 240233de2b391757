// Test helper: the one way tests put a stand-in for a replaceable object in
// place (the file server, the crypto and firewall functions, the programs'
// system, CFile's operations). The stand-in is in place while the helper
// lives; the object that was in place before comes back when it goes, also
// when an assertion ends the test early, so no test leaves a stand-in of its
// own stack behind for the next one.
//
//   ScopedReplacement<QIFileServerFunctions> server(GFileServerFunctions, &failing); // a global pointer
//   ScopedReplacement<ISystem> system(SetSystem, &fake);                          // a Set function
//
// A Set function takes the new object (null: the default one) and returns
// the one that was in place.
#pragma once

template <class Object>
class ScopedReplacement
{
public:
  typedef Object *(*Setter)(Object *);

  ScopedReplacement(Object *&global, Object *replacement) : _global(&global), _previous(global)
  {
    global = replacement;
  }
  ScopedReplacement(Setter set, Object *replacement) : _set(set), _previous(set(replacement)) {}
  ~ScopedReplacement()
  {
    if (_set)
      _set(_previous);
    else
      *_global = _previous;
  }
  ScopedReplacement(const ScopedReplacement &) = delete;
  ScopedReplacement &operator=(const ScopedReplacement &) = delete;

  // The object that was in place before.
  Object *Previous() const { return _previous; }

private:
  Object **_global = nullptr;
  Setter _set = nullptr;
  Object *_previous;
};
