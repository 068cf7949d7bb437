C
M Chapter /1/
A
U
m Note:/0/* 
