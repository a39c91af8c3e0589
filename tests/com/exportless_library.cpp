// A library with a type library but without the class object export, as a wrongly built
// component library would be.
extern "C" int NotTheClassObject() {
  return 0;
}
