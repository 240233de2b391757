// Hooks through which configuration files reach their host: an expression
// evaluator (one per file, made by a global factory) and the localization of
// string values. The built-in defaults evaluate nothing: expressions give 0
// or their own text, statements and definitions are ignored, and
// localization gives the text back.
#pragma once

#include "foundation/Strings/rString.hpp"

class SerializeBinStream;

class Evaluator
{
public:
  virtual ~Evaluator() {}
  virtual void BeginContext() {}
  virtual void EndContext() {}
  // Default: reads one int32 and ignores it.
  virtual void LoadBin(SerializeBinStream &stream);
  // Default: writes one int32 0.
  virtual void SaveBin(SerializeBinStream &stream);
  virtual void Reserved() {}
  virtual float EvaluateExpression(const char *text) { return 0.0f; }
  virtual float EvaluateFloat(const char *text) { return 0.0f; }
  virtual RString EvaluateText(const char *text) { return RString(text); }
  virtual void Execute(const char *text) {}
  virtual void DefineVariable(const char *name, float value, int flag1, int flag2) {}
};

class EvaluatorFunctions
{
public:
  virtual ~EvaluatorFunctions() {}
  // A new evaluator owned by the caller (null when it cannot be made). The
  // default ignores its arguments.
  virtual Evaluator *CreateEvaluator(void *argument1, void *argument2, int flag);
};

class LocalizeStringFunctions
{
public:
  virtual ~LocalizeStringFunctions() {}
  virtual RString Localize(const char *text) { return RString(text); }
};

// The hooks in use; they point at the built-in defaults. Only tests and
// hosts with an expression language of their own replace them.
extern EvaluatorFunctions *GEvaluatorFunctions;
extern LocalizeStringFunctions *GLocalizeStringFunctions;
