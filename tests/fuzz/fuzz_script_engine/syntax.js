var a = 1;
var = ;