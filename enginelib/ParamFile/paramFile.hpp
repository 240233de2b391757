// Configuration files: a tree of named entries. A class holds an ordered
// list of members (values, arrays, classes), may name a base class whose
// members it inherits, and knows the class that encloses it. The root is the
// file object. Lookups return handles that keep the holding class locked.
//
// Names are stored as given and compared case-insensitively (A-Z folded).
// Operations used on the wrong kind of entry report through the
// application-frame functions and answer neutral values (empty text, 0, 0.0,
// false, an empty handle or the shared error entry); nothing stops.
//
// The parts, and where their code lies:
//   paramEntry.hpp       ParamEntry, ParamEntryHandle, IParamVisibleTest,
//                        IParamHash, GetContext, the number scans
//                        (paramEntry.cpp)
//   paramUnload.hpp      IParamClassSource, ParamClassPlaceholder, the soft
//                        links (paramUnload.cpp)
//   paramClass.hpp       IParamEntryIndex, ParamClass, ParamClassDecl,
//                        ParamClassDelete, ParamEntryError (paramClass.cpp;
//                        locking in paramSource.cpp, unloading and Update in
//                        paramUnload.cpp, the error entry in paramEntry.cpp)
//   paramValues.hpp      IParamArrayValue, the raw values, ParamRawArray,
//                        ParamArrayValueArray, ParamArray, ParamValueSpec
//                        (paramValues.cpp)
//   paramFileObject.hpp  ParamFile (paramFileObject.cpp; the text form in
//                        paramParser.cpp, the binary form in paramBinary.cpp)
// paramEvaluator.hpp (the evaluator and localization hooks) comes in with
// the file object; paramSources.hpp (the class sources that the loaders
// attach, and the state of one binary load) is not included here.
#pragma once

#include "enginelib/ParamFile/paramEntry.hpp"
#include "enginelib/ParamFile/paramUnload.hpp"
#include "enginelib/ParamFile/paramClass.hpp"
#include "enginelib/ParamFile/paramValues.hpp"
#include "enginelib/ParamFile/paramFileObject.hpp"
