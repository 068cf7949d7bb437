C
N
