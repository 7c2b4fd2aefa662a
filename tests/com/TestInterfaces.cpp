#include "TestInterfaces.h"

VX_COM_INTERFACE_TABLE(ITestCallback, "org.korbelt.Test.ITestCallback", VX_ITESTCALLBACK_METHODS)
VX_COM_INTERFACE_TABLE(ITestObject, "org.korbelt.Test.ITestObject", VX_ITESTOBJECT_METHODS)
