# The unit's step response beside the exact one; called with
#   gnuplot -e "data='FILE.csv'; output='FILE.svg'" step_response.gp
# where FILE.csv is ostrel-host's CSV for u = 1, with a header row naming
# the columns.
set terminal svg size 640,400 dynamic enhanced font "sans,12" background "white"
set output output
set datafile separator ","
set xrange [0:5]
set yrange [0:1.05]
set xlabel "t"
set ylabel "y"
set grid
set key bottom right
set samples 501
plot data using 1:"y" with lines linewidth 3 linecolor rgb "#1f77b4" \
       title "y of the unit, u = 1", \
     1 - exp(-x) with lines linewidth 1.5 dashtype 2 linecolor rgb "#d62728" \
       title "1 - e^{-t}"
