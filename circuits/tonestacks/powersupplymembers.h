#pragma once

#include "circuits/netlist/netliststage.h"
#include "circuits/tonestacks/powersupply.h"

// The nine supplies of the catalogue. Everything that runs is
// standard_powersupply's (N rails, M = 1 with a choke); a member adds its
// definition (decks, rows, kind, pins) and its catalogue text, shared by its
// float and double class.
#define QV_POWERSUPPLY_MEMBER(type, rails, choke) QV_NETLIST_STAGE_ON(type, qv::powersupplybase<rails, choke>::of)

QV_POWERSUPPLY_MEMBER(powersupply_orangead30tc, 4, 0)
QV_POWERSUPPLY_MEMBER(powersupply_7410, 5, 0)
QV_POWERSUPPLY_MEMBER(powersupply_ostrel_k20, 5, 0)
QV_POWERSUPPLY_MEMBER(powersupply_s100, 4, 1)
QV_POWERSUPPLY_MEMBER(powersupply_flathill_dual, 5, 1)
QV_POWERSUPPLY_MEMBER(powersupply_moodsmith, 4, 1)
QV_POWERSUPPLY_MEMBER(powersupply_tessel30, 4, 0)
QV_POWERSUPPLY_MEMBER(powersupply_f, 3, 1)
QV_POWERSUPPLY_MEMBER(powersupply_bkrg, 6, 0)

// Enters the nine supplies into the circuit registry in catalogue order
// (category "Powersupplies"). Call once per process, from the registry fill.
void registerPowerSupplyCircuits();
