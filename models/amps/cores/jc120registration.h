#pragma once

// Add the JC120 combo ("jc120h_circuit") and the JC120 chorus effect
// ("jc120chorus_circuit") to the circuit registry. Each is called once per
// process by the engine's registry filler.
void registerJC120HCircuit();
void registerJC120ChorusCircuit();
