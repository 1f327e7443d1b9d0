/*
 * Compiles the curve table's members for float and double at each of the four sizes.
 */
#include "circuits/framework/alut.h"

template class alut<float, 42>;
template class alut<double, 42>;
template class alut<float, 50>;
template class alut<double, 50>;
template class alut<float, 256>;
template class alut<double, 256>;
template class alut<float, 512>;
template class alut<double, 512>;
